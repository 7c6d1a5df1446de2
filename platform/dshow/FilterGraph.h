#pragma once
// A movie filter graph shaped like the DirectShow calls the movie player
// makes, on FFmpeg: a source (the file, demuxed by libavformat), a video
// path (libavcodec, then libswscale into A8R8G8B8 frames that the program
// takes and puts into a texture) and an audio path (libavcodec, then
// libswresample into a streaming buffer of our sound device, so movie sound
// goes through the same mixer as every other sound). Run starts a worker
// thread that decodes ahead and keeps the clock; Stop ends it cooperatively
// and waits for it. Graph events (completion, error) are queued and, when a
// notify window is set, announced by posting its message; the window thread
// takes them with GetEvent.
//
// Fuzzing: everything read from the file goes through libavformat and the
// decoders opened by AddSourceFilter/RenderVideo/RenderAudio; a fuzz target
// writes its bytes to a temporary file, opens it with both paths, runs the
// graph without a clock (SetSyncSource(false)) and takes frames until an
// event arrives. No byte of the file is interpreted by our own code.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/Message.h"
#include "platform/win32/Result.h"

class IDirectSound8;

namespace dshow {

/// Graph event codes.
constexpr long EC_COMPLETE = 1;
constexpr long EC_USERABORT = 2;
constexpr long EC_ERRORABORT = 3;

/// Result codes of the movie layer.
constexpr HRESULT E_ABORT = MakeResult(0x80004004u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeResult(0x80040218u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeResult(0x80040227u);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeResult(0x80040240u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeResult(0x80040241u);
/// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
constexpr HRESULT HRESULT_FILE_NOT_FOUND = MakeResult(0x80070002u);

/// The symbolic name of a movie-layer code, or null for one this layer does not name.
const char* DShowErrorName(HRESULT hr);

/// Starts opening FFmpeg's libraries (and the hundred-odd they load in turn, with their initialisers) on a
/// thread of their own, once, well before the first movie: a graph made meanwhile waits only for the rest of
/// the load, and no movie's start stops its caller for the whole of it. The program's end waits for the load.
void StartOpeningMovieLibraries();
/// Whether FFmpeg's libraries have been opened (or found missing); never waits.
bool MovieLibrariesOpened();

/// One decoded picture: A8R8G8B8 words, top row first, and its time in seconds from the movie's start.
struct VideoFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  double time = 0;
};

/// One movie's graph.
class FilterGraph {
 public:
  FilterGraph();
  /// Stops the worker and releases every decoder.
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;

  /// Opens a program path (CP932) and reads its stream information.
  HRESULT AddSourceFilter(const char* path);
  /// Connects the video stream to the frame converter; VFW_E_CANNOT_RENDER without one.
  HRESULT RenderVideo();
  /// Connects the audio stream to a streaming buffer of the device; S_FALSE when the file has no sound or
  /// there is no device.
  HRESULT RenderAudio(std::shared_ptr<IDirectSound8> device);
  /// The video's size in pixels.
  HRESULT GetNativeVideoSize(long* width, long* height) const;
  /// The movie's length in seconds (0 when unknown).
  double Duration() const;

  /// Starts (or resumes) the worker and the clock.
  HRESULT Run();
  /// Ends the worker and waits for it; the position stays.
  HRESULT Stop();
  /// True between Run and Stop.
  bool Running() const;
  /// With a clock (the default) frames fall due by time and late ones are skipped; without, the graph runs as
  /// fast as it is taken from and no frame is skipped.
  void SetSyncSource(bool clock);

  /// Events are announced by posting message with (0, instanceData) to the window; null stops that.
  HRESULT SetNotifyWindow(win32::HWND window, win32::UINT message, win32::LPARAM instanceData);
  /// Takes the oldest event; E_ABORT when none came within timeoutMs (0: no wait).
  HRESULT GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs);
  /// Nothing to free: parameters are plain values.
  HRESULT FreeEventParams(long code, intptr_t param1, intptr_t param2);

  /// The sound's volume in hundredths of a decibel, -10000..0.
  HRESULT put_Volume(long volume);
  HRESULT get_Volume(long* volume) const;

  /// A picture is due (TakeFrameInto will give one).
  bool FrameReady() const;
  /// Takes the newest due picture (without a clock: the oldest) and converts it into A8R8G8B8 rows of
  /// the video's size at bits with pitch bytes per row; false when no picture is new.
  bool TakeFrameInto(void* bits, int32_t pitch, double* time);
  /// The same into a frame of its own.
  bool TakeFrame(VideoFrame* frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dshow
