#include "settings/InformationPage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <litehtml/litehtml.h>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "platform/d3dx9/D3DXImage.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"
#include "settings/Launcher.h"
#include "settings/PagePainter.h"
#include "settings/PageReader.h"
#include "settings/online/InfoServer.h"

namespace info_page {

namespace {

std::string LowerScheme(const std::string& address) {
  const size_t colon = address.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = address.substr(0, colon);
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return scheme;
}

// Reads an http(s) answer whole, bounded in bytes and time; nothing on any failure or when cancelled.
std::optional<std::string> FetchOverHttp(const std::string& address, size_t mostBytes,
                                         const std::atomic<bool>& cancelled) {
  HttpClient client;
  std::optional<std::string> result;
  if (client.session()) {
    // A page closed meanwhile ends the request at once, not after its time-outs.
    wininet::InternetSetCancelFlag(client.session(), &cancelled);
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_CONNECT_TIMEOUT, kPageConnectMs);
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, kPageStallMs);
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, kPageTotalMs);
    if (client.OpenUrl(address.c_str()) && wininet::HttpStatusCode(client.request()) == 200) {
      std::string bytes;
      char chunk[16 * 1024];
      bool ok = true;
      while (!cancelled) {
        uint32_t got = 0;
        if (!client.Read(chunk, sizeof chunk, &got)) {
          ok = false;
          break;
        }
        if (got == 0) break;
        bytes.append(chunk, got);
        if (bytes.size() > mostBytes) {
          ok = false;
          break;
        }
      }
      if (ok && !cancelled) result = std::move(bytes);
    }
  }
  client.Close();
  return result;
}

// Reads a file of the program (loose first, then from the packs), bounded; nothing when it is missing or
// longer.
std::optional<std::string> ReadProgramFile(const std::string& programPath, size_t mostBytes) {
  FileInfo info;
  if (!FindFile(programPath.c_str(), &info) || info.size > mostBytes) return std::nullopt;
  uint32_t size = 0;
  const FileBuffer bytes = LoadFile(programPath.c_str(), &size, uint32_t(mostBytes));
  if (!bytes) return std::nullopt;
  return std::string(bytes.view());
}

// The program path of a file of the document folder named by its native path (inside the folder).
std::string DocumentProgramPath(const std::string& nativePath, const std::string& localFolder) {
  std::string relative = win32::Utf8ToAnsi(nativePath.substr(std::min(localFolder.size(), nativePath.size())));
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return GetFilePath(file_kind::kDoc, relative.c_str());
}

// Whether a picture of these sides stays within the bounds of one picture and what the page has left;
// one log line (without the address, which may carry the account) for a picture left out.
bool PictureFits(uint32_t width, uint32_t height, size_t pixelsLeft) {
  const uint64_t pixels = uint64_t(width) * height;
  const char* why = nullptr;
  if (width > uint32_t(kPictureMostSide) || height > uint32_t(kPictureMostSide) || pixels > kPictureMostPixels)
    why = "pass the most of one picture";
  else if (pixels > pixelsLeft)
    why = "pass what the page may still decode";
  if (!why) return true;
  LogPrintf("launcher: a picture of the information page is left out: its %u x %u pixels %s.", unsigned(width),
            unsigned(height), why);
  return false;
}

// Decodes a picture within the bounds; `pixelsLeft` (what the page may still decode) is lowered by it.
std::unique_ptr<page_picture_t> DecodePicture(const std::string& bytes, size_t& pixelsLeft) {
  if (bytes.empty() || bytes.size() > kPictureMostBytes) return nullptr;
  D3DXIMAGE_INFO info;
  if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), uint32_t(bytes.size()), &info)) || info.Width == 0 ||
      info.Height == 0 || !PictureFits(info.Width, info.Height, pixelsLeft))
    return nullptr;
  D3DXDecodedImage image;
  if (FAILED(D3DXDecodeImage(bytes.data(), uint32_t(bytes.size()), &image)) || image.faces.empty()) return nullptr;
  // The decoder's sides, not the header's, are what is held.
  if ((image.info.Width != info.Width || image.info.Height != info.Height) &&
      !PictureFits(image.info.Width, image.info.Height, pixelsLeft))
    return nullptr;
  auto picture = std::make_unique<page_picture_t>();
  picture->width = int(image.info.Width);
  picture->height = int(image.info.Height);
  picture->pixels = std::move(image.faces[0]);
  if (picture->pixels.size() < size_t(picture->width) * size_t(picture->height)) return nullptr;
  pixelsLeft -= size_t(picture->width) * size_t(picture->height);
  return picture;
}

}  // namespace

bool MayFetch(const std::string& address, const std::string& localFolder) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  const std::string scheme = LowerScheme(address);
  // Which hosts the transfer reaches, redirects included, is the transfer's own rule.
  if (scheme == "https" || scheme == "http") return true;
  if (scheme != "file" || localFolder.empty()) return false;
  const std::string path = win32::FileUrlPath(address);
  if (path.empty() || path.compare(0, localFolder.size(), localFolder) != 0) return false;
  // No step out of the folder, however spelt.
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

int FitZoom(int currentZoom, int areaWidth, int areaHeight, int designWidth, int designHeight) {
  if (areaWidth <= 0 || areaHeight <= 0 || designWidth <= 0 || designHeight <= 0) return currentZoom;
  const double scale = std::min(double(areaWidth) / designWidth, double(areaHeight) / designHeight);
  const double zoom = std::round(double(currentZoom) * scale);
  return int(std::clamp(zoom, double(kPageZoomLeast), double(kPageZoomMost)));
}

bool MayOpenLink(const std::string& address) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  const std::string scheme = LowerScheme(address);
  return scheme == "http" || scheme == "https" || scheme == "file";
}

// ---- the loader thread ----

/// What the loader is asked to fetch, worked out on the dialog's thread.
struct page_request_t {
  std::string serverAddress;  // with the query; "" with the network off
  std::string serverBase;     // the address without the query (which may hold the account)
  std::string localPath;      // program path of "index.html"
  std::string localBase;      // its "file://" address
  std::string localAddress;   // the same with the query
  std::string localFolder;    // the document folder, native, ending with "/"
  std::string designPath;     // program path of the design picture
};

class page_loader_t {
 public:
  struct page_t {
    information_page_t::source_t source = information_page_t::source_t::kNone;
    std::string text;     // UTF-8
    std::string address;  // where the page was opened, with the query
    std::string base;     // the page's own address without its query, for its relative ones
    std::shared_ptr<page_fonts_t> fonts;
    int designWidth = 0, designHeight = 0;  // the design picture's size, 0 without one
  };

  explicit page_loader_t(page_request_t request) : request_(std::move(request)) {}
  ~page_loader_t() { Stop(); }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  /// No more work: a request in flight is ended and the thread waited for.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      cancelled_ = true;
      cancelledFlag_ = true;
      pictures_.clear();
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }
  void AskPicture(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    pictures_.push_back(address);
    ++picturesOut_;
    wake_.notify_all();
  }
  std::optional<page_t> TakePage() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!page_) return std::nullopt;
    std::optional<page_t> page = std::move(page_);
    page_.reset();
    pageTaken_ = true;
    return page;
  }
  std::vector<std::pair<std::string, std::unique_ptr<page_picture_t>>> TakePictures() {
    std::lock_guard<std::mutex> hold(lock_);
    picturesOut_ -= arrived_.size();
    return std::exchange(arrived_, {});
  }
  bool loading() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !page_ && !pageTaken_;
  }
  bool pictures_pending() const {
    std::lock_guard<std::mutex> hold(lock_);
    return picturesOut_ > 0;
  }

 private:
  void Run() {
    page_t page = LoadPage();
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (cancelled_) return;
      page_ = std::move(page);
    }
    for (;;) {
      std::string address;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return cancelled_ || !pictures_.empty(); });
        if (cancelled_) return;
        address = std::move(pictures_.front());
        pictures_.pop_front();
      }
      std::unique_ptr<page_picture_t> picture = LoadPicture(address);
      std::lock_guard<std::mutex> hold(lock_);
      if (cancelled_) return;
      arrived_.emplace_back(std::move(address), std::move(picture));
    }
  }

  page_t LoadPage() {
    page_t page;
    std::optional<std::string> text;
    if (!request_.serverAddress.empty()) {
      if (std::optional<std::string> bytes = FetchOverHttp(request_.serverAddress, kPageMostBytes, cancelledFlag_))
        text = ReadPage(*bytes);
      if (text) {
        page.source = information_page_t::source_t::kServer;
        page.address = request_.serverAddress;
        page.base = request_.serverBase;
      } else if (!cancelledFlag_) {
        LogPrintf("launcher: the information page could not be had from the server; the local one is shown.");
      }
    }
    if (!text && !cancelledFlag_) {
      if (std::optional<std::string> bytes = ReadProgramFile(request_.localPath, kPageMostBytes)) text = ReadPage(*bytes);
      if (text) {
        page.source = information_page_t::source_t::kLocal;
        page.address = request_.localAddress;
        page.base = request_.localBase;
      } else {
        LogPrintf("launcher: the local information page could not be read.");
      }
    }
    if (text) {
      page.fonts = std::make_shared<page_fonts_t>(*text);
      page.text = std::move(*text);
      // The size the page was designed for, when the document folder has its picture.
      D3DXIMAGE_INFO info;
      if (std::optional<std::string> design = ReadProgramFile(request_.designPath, kPictureMostBytes);
          design && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(design->data(), uint32_t(design->size()), &info))) {
        page.designWidth = int(std::min<uint32_t>(info.Width, uint32_t(kPictureMostSide) * 16));
        page.designHeight = int(std::min<uint32_t>(info.Height, uint32_t(kPictureMostSide) * 16));
      }
    }
    return page;
  }

  std::unique_ptr<page_picture_t> LoadPicture(const std::string& address) {
    std::optional<std::string> bytes;
    if (LowerScheme(address) == "file")
      bytes = ReadProgramFile(DocumentProgramPath(win32::FileUrlPath(address), request_.localFolder), kPictureMostBytes);
    else
      bytes = FetchOverHttp(address, kPictureMostBytes, cancelledFlag_);
    return bytes ? DecodePicture(*bytes, pixelsLeft_) : nullptr;
  }

  const page_request_t request_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool cancelled_ = false;
  // Read by the fetch without the lock; set with cancelled_.
  std::atomic<bool> cancelledFlag_{false};
  std::optional<page_t> page_;
  bool pageTaken_ = false;
  std::deque<std::string> pictures_;
  size_t picturesOut_ = 0;
  // Only the loader's thread decodes, so only it reads and lowers this.
  size_t pixelsLeft_ = kPageMostPixels;
  std::vector<std::pair<std::string, std::unique_ptr<page_picture_t>>> arrived_;
};

}  // namespace info_page

using namespace info_page;

// ---- the page ----

information_page_t::information_page_t() {
  page_request_t request;
  request.localPath = GetFilePath(file_kind::kDoc, "index.html");
  request.designPath = GetFilePath(file_kind::kDoc, kPageDesignPicture);
  const std::string localNative = win32::ToNativePath(request.localPath);
  request.localBase = FileUrl(localNative);
  request.localFolder = localFolder_ = localNative.substr(0, localNative.rfind('/') + 1);
  // The page is fetched here, not by a browser, so the account goes with it as the site expects; only
  // over https or to the loopback address, like every request that carries it.
  const std::string query = online::BuildInfoQuery();
  request.localAddress = request.localBase + "?" + query;
  if (g_connectNetwork) {
    std::string base = online::InfoServerBase();
    if (base.empty()) base = online::kInfoServerBase;
    if (MayFetch(base, {})) {
      request.serverBase = base;
      request.serverAddress = base + "?" + query;
    } else {
      LogPrintf("launcher: the information server's address is not an http or https address.");
    }
  }
  loader_ = std::make_unique<page_loader_t>(std::move(request));
  loader_->Start();
}

information_page_t::~information_page_t() {
  loader_->Stop();
  // The engine's document lets go of its fonts through the painter: it goes first.
  document_.reset();
}

bool information_page_t::loading() const { return loader_->loading(); }

bool information_page_t::pictures_pending() const { return loader_->pictures_pending(); }

int information_page_t::PagePixels(int tabPixels) const {
  return int(int64_t(tabPixels) * kPageZoomDefault / zoom_);
}

int information_page_t::height() const {
  if (!document_ || !laidOut_) return 0;
  return int((int64_t(document_->height()) * zoom_ + kPageZoomDefault - 1) / kPageZoomDefault);
}

void information_page_t::Poll() {
  if (!pageTaken_) {
    std::optional<page_loader_t::page_t> page = loader_->TakePage();
    if (!page) return;
    pageTaken_ = true;
    source_ = page->source;
    if (source_ == source_t::kNone) return;
    address_ = page->address;
    designWidth_ = page->designWidth;
    designHeight_ = page->designHeight;
    context_ = std::make_unique<litehtml::context>();
    context_->load_master_stylesheet(page_painter_t::DefaultStyleSheet());
    painter_ = std::make_unique<page_painter_t>(page->fonts, page->base, [this](const std::string& address) {
      // Bounded in number, and only from where a download may come.
      if (picturesAsked_ < kPageMostPictures && MayFetch(address, localFolder_)) {
        ++picturesAsked_;
        loader_->AskPicture(address);
      } else {
        painter_->SetPicture(address, nullptr);
      }
    });
    const int width = width_, height = height_;
    width_ = height_ = 0;
    Layout(width, height);
    document_ = litehtml::document::createFromUTF8(page->text.c_str(), painter_.get(), context_.get());
    if (!document_) {
      source_ = source_t::kNone;
      return;
    }
    Relayout();
  }
  if (!painter_) return;
  auto pictures = loader_->TakePictures();
  if (pictures.empty()) return;
  for (auto& [address, picture] : pictures) painter_->SetPicture(address, std::move(picture));
  Relayout();
}

void information_page_t::Relayout() {
  if (!document_ || width_ <= 0) return;
  document_->render(std::max(1, PagePixels(width_)));
  laidOut_ = true;
}

void information_page_t::Layout(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Once the page and the tab's size are known, a page made for its design picture is zoomed to fit.
  if (!zoomFitted_ && painter_ && width > 0 && height > 0) {
    zoomFitted_ = true;
    zoom_ = FitZoom(zoom_, width, height, designWidth_, designHeight_);
  }
  if (painter_) painter_->SetViewport(std::max(1, PagePixels(width)), std::max(1, PagePixels(height)));
  if (document_) document_->media_changed();
  Relayout();
}

void information_page_t::UploadTextures() {
  if (painter_) painter_->UploadPictures();
}

void information_page_t::Draw(ImDrawList* list, ImVec2 origin, float visibleTop, float visibleBottom) {
  if (!document_ || !laidOut_ || !list) return;
  const float scale = float(zoom_) / kPageZoomDefault;
  const int top = int(std::floor(visibleTop / scale));
  const int bottom = int(std::ceil(visibleBottom / scale));
  const litehtml::position view(0, top, std::max(1, PagePixels(width_)), bottom - top + 1);
  painter_->Draw(*document_, list, origin, scale, view);
}

bool information_page_t::PointerAt(int x, int y) {
  if (!document_ || !laidOut_) return false;
  x = PagePixels(x);
  y = PagePixels(y);
  litehtml::position::vector redraw;
  document_->on_mouse_over(x, y, x, y, redraw);
  return painter_->pointer_on_link();
}

std::optional<std::string> information_page_t::Click(int x, int y) {
  if (!document_ || !laidOut_) return std::nullopt;
  x = PagePixels(x);
  y = PagePixels(y);
  litehtml::position::vector redraw;
  document_->on_mouse_over(x, y, x, y, redraw);
  document_->on_lbutton_down(x, y, x, y, redraw);
  document_->on_lbutton_up(x, y, x, y, redraw);
  std::optional<std::string> link = painter_->TakeClickedLink();
  if (!link) return std::nullopt;
  if (!MayOpenLink(*link)) {
    LogPrintf("launcher: a link of the information page is not opened: it is not http, https or file.");
    return link;
  }
  // One argument to the desktop's opener, never a command line.
  OpenForPlayer(*link, sjis("リンク先").c_str());
  return link;
}
