/*
 * Looks for a program update, checks the offer, downloads its files and starts the new program.
 * CheckForUpdate drives it: ParseUpdateOffer splits the server's answer into entries,
 * CheckUpdateOffer accepts them only with a valid signature, a newer version and a hash for each
 * file, and once the player agrees an UpdateDownload fetches the files on a worker thread. The
 * dialog and that thread share progress, message and result behind lock_, and a cancel flag. The
 * downloaded files are deleted again unless every one matched its hash and the program was
 * started.
 */
#include "settings/online/Update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include <imgui.h>

#include "app/DialogBox.h"
#include "app/dx/D3DApplication.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/ProductInfo.h"
#include "foundation/ProgramVersion.h"
#include "foundation/StringCast.h"
#include "foundation/SystemProfile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/PrivateFiles.h"
#include "platform/win32/Shell.h"
#include "platform/wininet/WinInet.h"

namespace online {

namespace {

constexpr const char* kUpdateKeys[kUpdateKeyCount] = {"name", "major", "minor", "revision", "file", "exec"};
// The checking lines the maker's server adds: a file's hash and the answer's signature.
constexpr char kUpdateHashKey[] = "sha256";
constexpr char kUpdateSignatureKey[] = "sig";
// The bytes read from a download at once.
constexpr size_t kUpdateReadBytes = 512 * 1024;

// The casts matter: std::tolower is undefined for negative values, which CP932 bytes from 0x80 up
// are where char is signed. Only a prefix is tested, so callers still check that "=" follows.
bool StartsWithNoCase(std::string_view line, std::string_view key) {
  if (line.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(key[i])))
      return false;
  return true;
}

// The value of a line "key=value" whose key matches without case; nothing otherwise.
std::optional<std::string_view> CheckingValue(std::string_view line, std::string_view key) {
  if (!StartsWithNoCase(line, key) || line.size() <= key.size() || line[key.size()] != '=') return std::nullopt;
  return line.substr(key.size() + 1);
}

// Reads leading digits and stops at the first other character: "12a" gives 12, "" gives 0. The
// mask after each digit keeps the number modulo 65536, so long input cannot overflow; "65537"
// gives 1.
uint16_t SlotNumber(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFF;
  }
  return static_cast<uint16_t>(value);
}

// Where the status token ends (the first " ", "\r" or "\n" after it), as a token split does.
size_t StatusTokenEnd(std::string_view answer, size_t* start) {
  size_t begin = answer.find_first_not_of(" \r\n");
  if (begin == std::string_view::npos) begin = answer.size();
  *start = begin;
  size_t end = answer.find_first_of(" \r\n", begin);
  return end == std::string_view::npos ? answer.size() : end;
}

std::string Format(const char* format, const std::string& a) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a.c_str());
  return text;
}

constexpr char kUnsignedOfferText[] =
    "アップデートの情報を確認できませんでした。\n配布元の署名と一致しないため、アップデートは行いません。";

std::string UpdateHintText() {
  return sjis("環境設定でアップデートのチェックを行わないようにすることが出来ます。");
}

// Reads the answer to its end or to its most bytes: the client hands over what has arrived.
bool ReadUpdateAnswer(HttpClient& client, std::string* answer) {
  char chunk[1024];
  // The cap bounds how much of an answer is stored. A longer answer loses its end, and with it a
  // closing signature line, so such an offer is refused as unsigned.
  while (answer->size() < kUpdateAnswerBytes) {
    uint32_t want = static_cast<uint32_t>(std::min(sizeof chunk, kUpdateAnswerBytes - answer->size()));
    uint32_t got = 0;
    if (!client.Read(chunk, want, &got)) return false;
    if (got == 0) break;
    answer->append(chunk, got);
  }
  return true;
}

void SetClientTimeouts(HttpClient& client, const RequestTimeouts& timeouts, bool download) {
  wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect);
  wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.stall);
  // A download may take long as long as bytes keep coming; the stall time-out ends a silent one.
  if (download) wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, 0x7FFFFFFF);
  else wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, timeouts.total);
}

UpdateConfig& InstalledUpdateConfig() {
  static UpdateConfig config;
  return config;
}

}  // namespace

// ---- the answer ----

std::string UpdateOffer::First(int key) const {
  auto it = entries.find(key);
  return it == entries.end() ? std::string() : it->second;
}
uint16_t UpdateOffer::major() const { return SlotNumber(slots[kUpdateMajor]); }
uint16_t UpdateOffer::minor() const { return SlotNumber(slots[kUpdateMinor]); }
uint16_t UpdateOffer::revision() const { return SlotNumber(slots[kUpdateRevision]); }

// Returns the number at the start of the first word, or 0 when there is none. The limit is tested
// after each digit, so value * 10 + 9 stays within an int however long the digits run.
int UpdateAnswerStatus(std::string_view answer) {
  size_t start = 0;
  size_t end = StatusTokenEnd(answer, &start);
  int value = 0;
  for (size_t i = start; i < end && answer[i] >= '0' && answer[i] <= '9'; ++i) {
    value = value * 10 + (answer[i] - '0');
    if (value > 1000000) return 0;  // no status is this long
  }
  return value;
}

// Sorts the lines after the status word by key and skips unknown ones. True means only that the
// status announces an offer; signature, version and files are left to CheckUpdateOffer.
bool ParseUpdateOffer(std::string_view answer, UpdateOffer* offer) {
  *offer = UpdateOffer();
  if (UpdateAnswerStatus(answer) != kUpdateStatusOffer) return false;
  size_t start = 0;
  size_t at = StatusTokenEnd(answer, &start);
  if (at < answer.size()) ++at;  // the separator that ended the status
  // Starts true so that a hash line before the first file line is skipped; fileHashes is empty
  // then and back() would be undefined.
  bool lastFileHashed = true;
  while (at < answer.size()) {
    size_t lineEnd = answer.find('\n', at);
    size_t next = lineEnd == std::string_view::npos ? answer.size() : lineEnd + 1;
    std::string_view line = answer.substr(at, (lineEnd == std::string_view::npos ? answer.size() : lineEnd) - at);
    size_t lineStart = at;
    at = next;
    int key = -1;
    for (int k = 0; k < kUpdateKeyCount && key < 0; ++k)
      if (StartsWithNoCase(line, kUpdateKeys[k])) key = k;
    if (key >= 0) {
      size_t keyLength = std::strlen(kUpdateKeys[key]);
      if (line.size() <= keyLength || line[keyLength] != '=') continue;
      // A "\r" before the line end stays in the value. A file address ending that way is later
      // refused by IsUpdateAddressAllowed and a hash by its length, so these lines must end in a
      // bare "\n".
      std::string value(line.substr(keyLength + 1));
      offer->entries.emplace(key, value);
      offer->slots[static_cast<size_t>(key)] = value;
      if (key == kUpdateFile) {
        // An empty place is added for each file line, so fileHashes[i] belongs to the i-th file
        // even when a hash line is missing; CheckUpdateOffer then refuses the empty text.
        offer->fileHashes.emplace_back();
        lastFileHashed = false;
      }
      continue;
    }
    if (auto hash = CheckingValue(line, kUpdateHashKey)) {
      // A hash belongs to the file line just before it.
      if (!lastFileHashed) offer->fileHashes.back() = std::string(*hash);
      lastFileHashed = true;
      continue;
    }
    if (auto signature = CheckingValue(line, kUpdateSignatureKey)) {
      // Only the last line signs: whatever follows it would not be covered.
      std::string_view rest = answer.substr(next);
      if (rest.find_first_not_of("\r\n") == std::string_view::npos) {
        std::string text(*signature);
        while (!text.empty() && text.back() == '\r') text.pop_back();
        offer->signature = std::move(text);
        // The signed part runs from the answer's first byte, status included, up to the start of
        // this line, so it takes in the "\n" before the key.
        offer->signedBytes = lineStart;
      }
    }
  }
  return true;
}

// Minor gets two digits and the revision a letter counted from 1: the numbers 1, 2 and 3 give
// "ver.1.02c", while revision 0 gives a blank in the letter's place.
std::string UpdateVersionText(const UpdateOffer& offer) {
  char letter = offer.revision() == 0 ? ' ' : static_cast<char>('a' + offer.revision() - 1);
  char text[512];
  std::snprintf(text, sizeof text, "%s ver.%d.%02d%c", offer.First(kUpdateName).c_str(), offer.major(),
                offer.minor(), letter);
  return text;
}

// Takes the part after the last "/", with query and fragment removed first since these may hold a
// "/" too: "a/setup.exe?from=b/c" gives "setup.exe". Anything but a short plain name gives "", so
// a name joined to the update folder cannot lead out of it.
std::string UpdateFileName(std::string_view address) {
  size_t end = address.find_first_of("?#");
  if (end != std::string_view::npos) address = address.substr(0, end);
  size_t slash = address.rfind('/');
  std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > kMostUpdateNameBytes) return {};
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) return {};
  }
  return std::string(name);
}

bool IsUpdateAddressAllowed(const std::string& address) {
  // An offer whose files the transfer would refuse is not shown at all.
  return address.find_first_of(" \r\n") == std::string::npos && wininet::IsTrustedTransport(address);
}

bool IsUpdateOfferSigned(std::string_view answer, const UpdateOffer& offer, const wininet::SignPublicKey& key) {
  std::vector<uint8_t> signature;
  return offer.signature && wininet::DecodeBase64(*offer.signature, &signature) &&
         wininet::VerifySignature(answer.substr(0, offer.signedBytes), signature, key);
}

bool CheckUpdateOffer(std::string_view answer, const UpdateOffer& offer, const wininet::SignPublicKey& key,
                      std::vector<UpdateFile>* files, std::string* execName) {
  files->clear();
  execName->clear();
  if (!IsUpdateOfferSigned(answer, offer, key)) {
    LogPrintf("update: the offer is not signed by the maker's key; it is ignored.");
    return false;
  }
  const ProgramVersion* version = GetProgramVersion();
  // Tuples compare major first, then minor, then revision: 1.3.0 is newer than 1.2.9, and an equal
  // version is not newer. A signed but older offer therefore cannot take the program back. Without
  // a known version the program counts as 0.0.0.
  auto ours = std::make_tuple(version ? version->major() : 0u, version ? version->minor() : 0u,
                              version ? version->revision() : 0u);
  auto offered = std::make_tuple(uint32_t{offer.major()}, uint32_t{offer.minor()}, uint32_t{offer.revision()});
  if (!(offered > ours)) {
    LogPrintf("update: the offer is not newer than this program; it is ignored.");
    return false;
  }
  if (offer.First(kUpdateName).empty()) {
    LogPrintf("update: the offer has no name; it is ignored.");
    return false;
  }
  // index runs along with the file entries, so equal_range must give them in the order of their
  // lines; otherwise a file would be paired with another's hash.
  size_t index = 0;
  for (auto [it, end] = offer.entries.equal_range(kUpdateFile); it != end; ++it, ++index) {
    UpdateFile file;
    file.address = it->second;
    file.name = UpdateFileName(file.address);
    std::vector<uint8_t> hash;
    if (!IsUpdateAddressAllowed(file.address) || file.name.empty()) {
      LogPrintf("update: the offer names a file that is not a plain name over https; it is ignored.");
      return false;
    }
    if (index >= offer.fileHashes.size() || offer.fileHashes[index].size() != 2 * wininet::kSha256Bytes ||
        !wininet::DecodeHex(offer.fileHashes[index], &hash) || hash.size() != wininet::kSha256Bytes) {
      LogPrintf("update: the offer gives no SHA-256 for %s; it is ignored.", file.name.c_str());
      return false;
    }
    std::copy(hash.begin(), hash.end(), file.hash.begin());
    files->push_back(std::move(file));
  }
  if (files->empty()) {
    LogPrintf("update: the offer has no file; it is ignored.");
    return false;
  }
  // The program to start goes through the same name rule and must be one of the listed files, so
  // it is one whose hash FetchFile checks.
  std::string exec = UpdateFileName(offer.First(kUpdateExec));
  bool listed = std::any_of(files->begin(), files->end(), [&](const UpdateFile& f) { return f.name == exec; });
  if (exec.empty() || !listed) {
    LogPrintf("update: the offer's program is not among its files; it is ignored.");
    files->clear();
    return false;
  }
  *execName = exec;
  return true;
}

// ---- the download ----

UpdateDownload::UpdateDownload(std::vector<UpdateFile> files, std::string folder, RequestTimeouts timeouts,
                               std::chrono::milliseconds finishPause)
    : files_(std::move(files)), folder_(std::move(folder)), timeouts_(timeouts), finishPause_(finishPause) {}

// Destroying a joinable std::thread ends the whole program, so the worker is joined here;
// cancelling first keeps that wait from lasting as long as the download.
UpdateDownload::~UpdateDownload() {
  Cancel();
  Join();
}

void UpdateDownload::Start() {
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
}

void UpdateDownload::Join() {
  if (worker_.joinable()) worker_.join();
}

UpdateDownload::Progress UpdateDownload::progress() const {
  std::lock_guard<std::mutex> hold(lock_);
  return progress_;
}

std::optional<int> UpdateDownload::result() const {
  std::lock_guard<std::mutex> hold(lock_);
  return result_;
}

std::optional<UpdateDownload::Message> UpdateDownload::TakeMessage() {
  std::lock_guard<std::mutex> hold(lock_);
  std::optional<Message> message = std::move(message_);
  message_.reset();
  return message;
}

namespace {

std::string DownloadErrorText(const std::string& address) {
  return Format(sjis("%s のダウンロードでエラーが発生しました。\nアップデートを中断します。").c_str(), address);
}

}  // namespace

// The text is logged through "%s" because it can hold an address, whose "%" signs must not be read
// as a format. Of several failures the first message is kept. Run sets the result afterwards, so
// whoever sees the result can already take the message.
void UpdateDownload::Fail(const std::string& text) {
  LogPrintf("%s", text.c_str());
  std::lock_guard<std::mutex> hold(lock_);
  if (!message_) message_ = Message{text, sjis("エラー")};
}

void UpdateDownload::Finish(int result) {
  std::lock_guard<std::mutex> hold(lock_);
  result_ = result;
}

// The bar changes at every call, the text at most once per kUpdateTextInterval unless textNow is
// set. FetchFile sets it at a file's start and end, so the last figures are shown. A perMille of
// 375 is written as 37.5%. With a total of 0 nothing is divided and the bar is marked
// indeterminate.
void UpdateDownload::SetProgress(const UpdateFile& file, uint64_t fileDone, uint64_t done, bool textNow) {
  int perMille = total_ ? static_cast<int>(std::min<uint64_t>(done * kUpdatePerMille / total_, kUpdatePerMille)) : 0;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  progress_.perMille = perMille;
  progress_.indeterminate = total_ == 0;
  if (!textNow && now - lastText_ < kUpdateTextInterval) return;
  lastText_ = now;
  std::string fileText = FormatByteSize(fileDone);
  std::string sizeText = FormatByteSize(file.size);
  char text[512];
  std::snprintf(text, sizeof text, sjis("%s をダウンロードしています(%s/%s)\n%d.%01d%% 完了しました。").c_str(),
                file.name.c_str(), fileText.c_str(), sizeText.c_str(), perMille / 10, perMille % 10);
  progress_.text = text;
}

// Opens every file's address before any file is fetched, so the bar has a total from the first
// byte on. The size noted here also binds FetchFile, which refuses a later answer that declares
// another length.
bool UpdateDownload::SizeFiles(HttpClient& client) {
  for (UpdateFile& file : files_) {
    uint64_t length = 0;
    bool opened = client.OpenUrl(file.address.c_str()) != 0;
    if (!opened || wininet::HttpStatusCode(client.request()) != 200 ||
        !wininet::HttpQueryContentLength(client.request(), &length)) {
      LogPrintf("Connect failed(%d) : %s", static_cast<int>(wininet::GetLastError()), file.address.c_str());
      // The player accepted the update and waits on the dialog: a download that cannot begin is told too.
      Fail(DownloadErrorText(file.address));
      return false;
    }
    if (length > kMostUpdateFileBytes) {
      LogPrintf("update: %s declares %llu bytes, more than an update may bring.", file.name.c_str(),
                static_cast<unsigned long long>(length));
      Fail(DownloadErrorText(file.address));
      return false;
    }
    file.size = length;
    total_ += length;
  }
  return true;
}

// Fetches one file and accepts it only when length and hash both match. done counts over all files
// and runs on from one call to the next. False comes with a message through Fail, except after a
// cancel; Run then deletes what was written.
bool UpdateDownload::FetchFile(HttpClient& client, const UpdateFile& file, uint64_t* done) {
  std::string path = folder_ + "/" + file.name;
  std::string createError = Format(sjis("%s の作成に失敗しました。\nアップデートを中断します。").c_str(), path);
  std::string readError = DownloadErrorText(file.address);
  // A file offered twice is fetched again into the same target, which is made anew.
  win32::ExclusiveFile target;
  if (!win32::DeletePrivateFile(folder_, file.name) || !target.Create(folder_, file.name)) {
    Fail(createError);
    return false;
  }
  uint64_t declared = 0;
  if (!client.OpenUrl(file.address.c_str()) || wininet::HttpStatusCode(client.request()) != 200 ||
      !wininet::HttpQueryContentLength(client.request(), &declared) || declared != file.size) {
    Fail(readError);
    return false;
  }
  std::vector<char> buffer(kUpdateReadBytes);
  wininet::Sha256 hash;
  uint64_t fileDone = 0;
  SetProgress(file, fileDone, *done, true);
  for (;;) {
    if (cancel_) return false;
    uint32_t got = 0;
    if (!client.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got)) {
      Fail(readError);
      return false;
    }
    if (got == 0) break;
    // Checked before writing, so no more than the declared bytes reach the disk whatever the
    // server sends.
    if (fileDone + got > file.size) {
      LogPrintf("update: %s is longer than its declared length.", file.name.c_str());
      Fail(readError);
      return false;
    }
    if (!target.Write(buffer.data(), got)) {
      Fail(createError);
      return false;
    }
    hash.Update(buffer.data(), got);
    fileDone += got;
    *done += got;
    SetProgress(file, fileDone, *done, false);
  }
  SetProgress(file, fileDone, *done, true);
  if (fileDone != file.size) {
    LogPrintf("update: %s ended after %llu of %llu bytes.", file.name.c_str(),
              static_cast<unsigned long long>(fileDone), static_cast<unsigned long long>(file.size));
    Fail(readError);
    return false;
  }
  // file.hash comes from the signed offer and hash has seen just the bytes that were written, so a
  // match ties the file to the signature.
  if (!wininet::SameDigest(hash.Final(), file.hash)) {
    LogPrintf("update: %s does not match its SHA-256.", file.name.c_str());
    Fail(readError);
    return false;
  }
  if (!target.Close()) {
    Fail(createError);
    return false;
  }
  return true;
}

// Body of the worker thread. Each way out ends in Finish, on failure only after the files are
// deleted, since a result is what closes the dialog. A file is fetched only while all before it
// succeeded.
void UpdateDownload::Run() {
  bool ok = false;
  {
    HttpClient client;
    if (client.session()) {
      SetClientTimeouts(client, timeouts_, true);
      ok = SizeFiles(client);
      uint64_t done = 0;
      for (size_t i = 0; ok && i < files_.size(); ++i) ok = FetchFile(client, files_[i], &done);
    }
    client.Close();
  }
  // Nothing of a cancelled or failed download stays to be started later.
  if (!ok || cancel_) {
    win32::DeleteRegularFiles(folder_);
    Finish(kUpdateFailed);
    return;
  }
  // The dialog stays open with the finished state for finishPause_. Sleeping in 10 ms steps lets a
  // cancel still take effect here, and the files are then deleted as well.
  auto until = std::chrono::steady_clock::now() + finishPause_;
  while (!cancel_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (cancel_) {
    win32::DeleteRegularFiles(folder_);
    Finish(kUpdateFailed);
    return;
  }
  Finish(kUpdateDownloaded);
}

// ---- the dialog ----

namespace {

// Draws a download's state and keeps a reference to it, so the download must outlive the view.
// Each frame works on the copy progress() returns, so drawing does not hold the worker's lock.
// ImGui takes UTF-8, hence the conversions of the CP932 texts.
class UpdateDownloadView : public win32::ImGuiDialogContent {
 public:
  UpdateDownloadView(UpdateDownload& download, std::string caption)
      : download_(download), caption_(win32::AnsiToUtf8(caption)) {}
  std::vector<std::string> Texts() const override {
    return {caption_, "更新プログラムをダウンロードしています...", "をダウンロードしています", "完了しました。",
            "キャンセル", " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"};
  }
  bool Frame() override {
    UpdateDownload::Progress progress = download_.progress();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##update-download", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(caption_.c_str());
    ImGui::TextUnformatted(win32::AnsiToUtf8(progress.text).c_str());
    ImGui::ProgressBar(progress.indeterminate ? 0.0f : progress.perMille / static_cast<float>(kUpdatePerMille),
                       ImVec2(-1.0f, 0.0f), progress.indeterminate ? "0" : nullptr);
    if (ImGui::Button("キャンセル")) cancelPressed = true;
    ImGui::End();
    return !cancelPressed && !download_.result();
  }
  bool cancelPressed = false;

 private:
  UpdateDownload& download_;
  std::string caption_;
};

}  // namespace

// The download runs on while both boxes are open; Cancel is called only after the second is
// closed. No is the default button, so a stray Enter does not stop the update.
bool AskCancelUpdate(win32::HWND owner, UpdateDownload& download) {
  if (GetDialogHost().MessageBox(owner, sjis("アップデートを中断しますか？"), sjis("確認"),
                                 win32::MB_YESNO | win32::MB_ICONQUESTION | win32::MB_DEFBUTTON2) != win32::IDYES)
    return false;
  GetDialogHost().MessageBox(owner, UpdateHintText(), sjis("お知らせ"), win32::MB_OK | win32::MB_ICONINFORMATION);
  download.Cancel();
  return true;
}

// The dialog ends for a result, a false return of RunImGuiDialog or a cancel request. If the
// player declines to cancel, the loop opens it again with cancelPressed cleared, as Frame would
// otherwise end it at once. Join then waits for the worker, so the result is final when read.
int RunUpdateDownloadDialog(win32::HWND owner, UpdateDownload& download, const std::string& caption) {
  UpdateDownloadView view(download, caption);
  std::function<void()> repaint = [] {
    if (D3dapp) D3dapp->Present();
  };
  for (;;) {
    view.cancelPressed = false;
    bool shown = win32::RunImGuiDialog(owner, win32::AnsiToUtf8(caption), view, repaint);
    if (download.result() || !shown) break;
    // The cancel button or the close box: the dialog stays until the worker reports.
    if (AskCancelUpdate(owner, download)) break;
  }
  download.Join();
  return download.result().value_or(kUpdateFailed);
}

// ---- the check ----

UpdateConfig& GetUpdateConfig() { return InstalledUpdateConfig(); }

void ResetUpdateConfig() { InstalledUpdateConfig() = UpdateConfig(); }

std::string UpdateFolder() { return win32::GetPrivateCacheFolder(velmo::kProductWord, kUpdateFolderName); }

void ClearUpdateFolder() {
  std::string folder = UpdateFolder();
  if (!folder.empty()) win32::DeleteRegularFiles(folder);
}

// Returns true only when the new program was started. The folder is cleared before any request, so
// leftovers of an earlier update go even when there is no offer. The query names the program and
// its version but never the account.
bool CheckForUpdate(win32::HWND owner) {
  const ProgramVersion* version = GetProgramVersion();
  ClearUpdateFolder();
  UpdateConfig& config = GetUpdateConfig();
  HttpClient client;
  if (!client.session()) return false;
  SetClientTimeouts(client, config.timeouts, false);
  char query[256];
  std::snprintf(query, sizeof query, "%s?product=%s&type=%s&major=%d&minor=%d&revision=%d", config.base.c_str(),
                velmo::kProductWord, kInfoReleaseType, version ? static_cast<int>(version->major()) : 0,
                version ? static_cast<int>(version->minor()) : 0, version ? static_cast<int>(version->revision()) : 0);
  std::string address = query;
  std::string answer;
  if (!client.OpenUrl(address.c_str()) || !ReadUpdateAnswer(client, &answer)) {
    LogPrintf("Connect failed(%d) : %s", static_cast<int>(wininet::GetLastError()), config.base.c_str());
    return false;
  }
  UpdateOffer offer;
  if (!ParseUpdateOffer(answer, &offer)) return false;
  std::vector<UpdateFile> files;
  std::string exec;
  if (!CheckUpdateOffer(answer, offer, config.publicKey, &files, &exec)) {
    // An offer someone else signed is no update; the player learns why none is offered, and nothing was fetched.
    if (!IsUpdateOfferSigned(answer, offer, config.publicKey)) {
      LogPrintf("%s", sjis(kUnsignedOfferText).c_str());
      GetDialogHost().MessageBox(owner, sjis(kUnsignedOfferText), sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR);
    }
    return false;
  }
  std::string versionText = UpdateVersionText(offer);
  if (GetDialogHost().MessageBox(owner,
                                 Format(sjis("%s が見つかりました。\nアップデートを行いますか？").c_str(), versionText),
                                 sjis("確認"), win32::MB_YESNO | win32::MB_ICONQUESTION) != win32::IDYES) {
    GetDialogHost().MessageBox(owner, UpdateHintText(), sjis("お知らせ"), win32::MB_OK | win32::MB_ICONINFORMATION);
    return false;
  }
  client.CloseHandles();
  std::string folder = UpdateFolder();
  if (folder.empty()) {
    LogPrintf("update: the private update folder cannot be made; the update is not downloaded.");
    return false;
  }
  std::string caption = Format(sjis("%s をダウンロードしています...").c_str(), versionText);
  int result = kUpdateFailed;
  bool ready = false;
  {
    UpdateDownload download(std::move(files), folder, config.timeouts, config.finishPause);
    download.Start();
    // config.runDialog, when set, takes the place of the built-in dialog. The Join after it covers
    // one that returns before the worker is done; the message is taken afterwards, when it can no
    // longer change.
    result = config.runDialog ? config.runDialog(download, caption) : RunUpdateDownloadDialog(owner, download, caption);
    download.Join();
    if (auto message = download.TakeMessage())
      GetDialogHost().MessageBox(owner, message->text, message->caption, win32::MB_OK | win32::MB_ICONERROR);
    ready = result == kUpdateDownloaded && download.result() == kUpdateDownloaded;
  }
  // Only a program whose every file matched its signed hash is made executable and started.
  std::string path = folder + "/" + exec;
  auto spawn = config.spawn ? config.spawn : win32::SpawnProgram;
  // Evaluated left to right: the file becomes executable only when ready, and is started only when
  // that worked. On success the folder keeps its files, as the new program is started from there;
  // the next CheckForUpdate clears them.
  bool started = ready && win32::MakeOwnerExecutable(folder, exec) && spawn(path, folder);
  if (!started) {
    if (ready) LogPrintf("update: %s could not be started.", exec.c_str());
    win32::DeleteRegularFiles(folder);
  }
  return started;
}

}  // namespace online
