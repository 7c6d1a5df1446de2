#pragma once
// The launcher's information page: the information site's page (network on)
// or "index.html" of the document folder (network off, or the site failing),
// loose or packed, shown inside the tab by the HTML engine, each with "?" and
// the program's query string. A loader thread of the page's own fetches the
// page and its pictures, bounded in size and time; the dialog's frames only
// take what has arrived, so no frame waits on the network, and closing the
// page stops the thread and waits for it. A page designed for the size of
// the document folder's "back.jpg" is zoomed to fit the tab. A link clicked
// opens in the desktop's browser.

#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

namespace litehtml {
class context;
class document;
}  // namespace litehtml

namespace info_page {

/// Most pictures a page may name; later ones are not fetched.
inline constexpr size_t kPageMostPictures = 64;
/// Most bytes of one picture file, and most pixels of a side of it.
inline constexpr size_t kPictureMostBytes = 4 * 1024 * 1024;
inline constexpr int kPictureMostSide = 2048;
/// Most pixels the page decodes, of one picture and of all its pictures together (four bytes each): a page
/// of many large pictures would otherwise hold the launcher's memory and frames. Pictures past either are
/// left out with a log line.
inline constexpr size_t kPictureMostPixels = 2 * 1024 * 1024;
inline constexpr size_t kPageMostPixels = 8 * 1024 * 1024;
/// How long a request of the page may take, in milliseconds: to connect,
/// without a byte arriving, and in all.
inline constexpr unsigned kPageConnectMs = 4000;
inline constexpr unsigned kPageStallMs = 5000;
inline constexpr unsigned kPageTotalMs = 10000;
/// The picture of the document folder whose size is the page's design size.
inline constexpr char kPageDesignPicture[] = "back.jpg";
/// The page's zoom in percent: as designed, and the least and most a fit may give.
inline constexpr int kPageZoomDefault = 100;
inline constexpr int kPageZoomLeast = 10;
inline constexpr int kPageZoomMost = 1000;

/// Where an address may be fetched from: https anywhere, plain http only from
/// the loopback address (both as the transfer reads the address), "file://"
/// only inside the folder given (with a trailing "/"), never out of it by "..".
bool MayFetch(const std::string& address, const std::string& localFolder);
/// Whether a link may go to the desktop's browser: http, https and file only.
bool MayOpenLink(const std::string& address);
/// The zoom (percent) that fits a page designed for a picture's size into a visible area: the current
/// zoom times the smaller of the two scales, rounded, within kPageZoomLeast..kPageZoomMost; the
/// current zoom when a size is not positive.
int FitZoom(int currentZoom, int areaWidth, int areaHeight, int designWidth, int designHeight);

class page_loader_t;
class page_painter_t;

}  // namespace info_page

/// The information page of the launcher.
class information_page_t {
 public:
  /// Where the shown page came from.
  enum class source_t { kNone, kServer, kLocal };

  /// Starts loading: the information server's page with the network on, else the local one.
  information_page_t();
  /// Stops the loader, however far it is, and waits for its thread.
  ~information_page_t();
  information_page_t(const information_page_t&) = delete;
  information_page_t& operator=(const information_page_t&) = delete;

  /// Takes what the loader has finished (the page, pictures) and lays the page out again when it
  /// changed. Called by each frame; never waits.
  void Poll();
  /// Lays the page out for a visible area of this size (the tab's); nothing when it is the same.
  void Layout(int width, int height);
  /// Whether the loader is still fetching the page (pictures aside).
  bool loading() const;
  /// Whether pictures the page names are still on their way.
  bool pictures_pending() const;
  /// Where the page shown came from (kNone: no page could be had).
  source_t source() const { return source_; }
  /// The address the page was opened at, with "?" and the query string. Holds the account: never log it.
  const std::string& address() const { return address_; }
  /// The zoom in percent (kPageZoomDefault until the page is fitted to its design picture).
  int zoom() const { return zoom_; }
  /// The laid-out page's height in the tab's pixels (0 before a page is shown).
  int height() const;
  /// Draws the page into the draw list with its top left corner at `origin`; visible: the part of
  /// the page in view (the tab's pixels from the page's top: top, bottom).
  void Draw(ImDrawList* list, ImVec2 origin, float visibleTop, float visibleBottom);
  /// Makes the textures of the fonts and pictures that arrived (the dialog's OpenGL context).
  void UploadTextures();
  /// The pointer moved to a place of the page (the tab's pixels from the page's corner); true when over
  /// a link.
  bool PointerAt(int x, int y);
  /// A click at a place of the page: a link there opens in the desktop's browser. The link's address, if any.
  std::optional<std::string> Click(int x, int y);

 private:
  void Relayout();
  /// The page's own pixels for the tab's.
  int PagePixels(int tabPixels) const;

  std::string localFolder_;  // the document folder, native, ending with "/"
  std::unique_ptr<info_page::page_loader_t> loader_;
  std::unique_ptr<litehtml::context> context_;
  std::unique_ptr<info_page::page_painter_t> painter_;
  std::shared_ptr<litehtml::document> document_;
  source_t source_ = source_t::kNone;
  std::string address_;
  bool pageTaken_ = false;
  int width_ = 0, height_ = 0;
  int designWidth_ = 0, designHeight_ = 0;
  int zoom_ = info_page::kPageZoomDefault;
  bool zoomFitted_ = false;
  bool laidOut_ = false;
  size_t picturesAsked_ = 0;
};
