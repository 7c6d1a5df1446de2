#pragma once
// Movie playback: one movie at a time through a filter graph. The pictures
// go into a texture that the frame step draws, scaled to the largest
// rectangle of the video's aspect ratio centred in the back buffer; the
// sound goes through the program's sound device. Graph events reach the
// window as message 1115 and are handed to the event callback by
// `DSMovie9::HandleEvents`. A movie is skipped by closing it.
//
// Entry points for the rest of the program: `OpenMovie`, `CloseMovie`,
// `IsMoviePlaying`, `DSMovie9::SetVolume`, `FindMoviePlayer` (the window
// procedure routes message 1115 with it) and `GetMoviePlayer`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/win32/Window.h"

/// The window message that announces graph events.
inline constexpr win32::UINT kMovieEventMessage = 1115;

/// A source and a destination rectangle for a video.
struct VideoRects {
  RECT source;
  RECT dest;
};

/// The video's own rectangle and the largest rectangle of its aspect ratio centred in the client rectangle.
VideoRects FitVideoRect(int32_t width, int32_t height, const RECT& client);

/// The movie player.
class DSMovie9 : public std::enable_shared_from_this<DSMovie9> {
 public:
  /// Receives a graph event code; answering 0 stops the handling of further events.
  using EventCallback = std::function<long(long code)>;

  ~DSMovie9();

  /// Opens a movie for a window (null: the active window): the EVR path, else the VMR9 path.
  HRESULT Open(const char* path, win32::HWND window);
  /// The EVR path, which this system does not have (REGDB_E_CLASSNOTREG, not logged).
  HRESULT OpenEVR(const char* path, win32::HWND window);
  /// Builds the graph with the texture renderer; failures are logged and release the graph.
  HRESULT OpenVMR9(const char* path, win32::HWND window);
  /// Source, video and sound; the first failure is returned.
  HRESULT RenderFile(const char* path);
  /// Events to the window as message 1115; records the window and the player in the window map.
  HRESULT AttachControls(win32::HWND window);
  /// Runs the graph and sets playing.
  HRESULT Play();
  /// Stops the graph, clears playing and releases the graph. Answers 0.
  HRESULT Stop();
  /// Draws the last picture again (WM_PAINT); E_FAIL for another window.
  HRESULT Repaint(win32::HWND window);
  /// Hands queued graph events to the callback; an end (completion, abort or error) stops the graph and
  /// clears playing before the callback hears of it.
  HRESULT HandleEvents();
  /// Takes the newest due picture into the video texture (converted straight into it); true when one was new.
  bool UploadFrame();
  /// Uploads the newest due picture and draws the video texture fitted to the back buffer.
  void Draw();

  /// The global player's sound volume in hundredths of a decibel, -10000..0.
  static HRESULT SetVolume(int32_t volume);

  win32::HWND Window = nullptr;
  int32_t Playing = 0;
  /// The movie's program path, for log lines.
  std::string Path;
  EventCallback Callback;
  /// The graph (graph builder, control, seeking, events, basic video and audio in one).
  std::shared_ptr<dshow::FilterGraph> Graph;
  /// The native video size and its rectangles.
  long VideoWidth = 0, VideoHeight = 0;
  VideoRects Rects{};

 private:
  HRESULT Fail(const char* operation, HRESULT hr);
  // A managed texture of exactly the video's size (kept over a device reset).
  std::shared_ptr<IDirect3DTexture9> texture_;
  bool haveFrame_ = false;
};

/// The global player, or null.
std::shared_ptr<DSMovie9> GetMoviePlayer();
/// The player of a window (routing of message 1115), or null.
std::shared_ptr<DSMovie9> FindMoviePlayer(win32::HWND window);
/// Closes any movie and opens one in the main window as the global player.
HRESULT OpenMovie(const char* path);
/// A global player exists and plays.
bool IsMoviePlaying();
/// Stops and drops the global player.
void CloseMovie();
/// The window movies open in (the main window); null: the active window.
void SetMovieWindow(win32::HWND window);

/// The name of a movie result for log lines.
const char* MovieErrorName(HRESULT hr);
