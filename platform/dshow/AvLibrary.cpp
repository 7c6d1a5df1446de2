#include "platform/dshow/AvLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/FilterGraph.h"
#include "platform/win32/Folders.h"

namespace dshow {

namespace {

// The first failure of the loader, as it told it (each later call of the loader clears its message).
std::string g_loadFailure;

void NoteFailure() {
  const char* why = dlerror();
  if (g_loadFailure.empty()) g_loadFailure = why ? why : "unknown";
}

// Each library by the major version of the headers the program was built with: its functions keep the
// signatures those headers give them.
void* OpenLibrary(const char* name, int major) {
  const std::string file = "lib" + std::string(name) + ".so." + std::to_string(major);
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) NoteFailure();
  return library;
}

template <typename Function>
bool Take(void* library, const char* name, Function& function) {
  function = library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
  if (library && !function) NoteFailure();
  return function != nullptr;
}

const AvLibrary* Load() {
  void* util = OpenLibrary("avutil", LIBAVUTIL_VERSION_MAJOR);
  void* codec = OpenLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR);
  void* format = OpenLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR);
  void* resample = OpenLibrary("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
  void* scale = OpenLibrary("swscale", LIBSWSCALE_VERSION_MAJOR);
  static AvLibrary av;
  // The field of each function bears its name.
#define TAKE(library, function) Take(library, #function, av.function)
  const bool found =
      TAKE(util, av_channel_layout_copy) && TAKE(util, av_channel_layout_default) &&
      TAKE(util, av_channel_layout_uninit) && TAKE(util, av_frame_alloc) && TAKE(util, av_frame_free) &&
      TAKE(util, av_frame_move_ref) && TAKE(util, av_frame_unref) && TAKE(util, av_log_set_level) &&
      TAKE(codec, av_packet_alloc) && TAKE(codec, av_packet_free) && TAKE(codec, av_packet_unref) &&
      TAKE(codec, avcodec_alloc_context3) && TAKE(codec, avcodec_free_context) &&
      TAKE(codec, avcodec_open2) && TAKE(codec, avcodec_parameters_to_context) &&
      TAKE(codec, avcodec_receive_frame) && TAKE(codec, avcodec_send_packet) &&
      TAKE(format, av_find_best_stream) && TAKE(format, av_guess_frame_rate) && TAKE(format, av_read_frame) &&
      TAKE(format, avformat_close_input) && TAKE(format, avformat_find_stream_info) &&
      TAKE(format, avformat_open_input) && TAKE(resample, swr_alloc_set_opts2) &&
      TAKE(resample, swr_convert) && TAKE(resample, swr_free) && TAKE(resample, swr_get_out_samples) &&
      TAKE(resample, swr_init) && TAKE(scale, sws_freeContext) && TAKE(scale, sws_getCachedContext) &&
      TAKE(scale, sws_getContext) && TAKE(scale, sws_scale);
#undef TAKE
  if (!found) {
    win32::OutputDebugString("movies: FFmpeg's libraries cannot be opened (" + g_loadFailure + ")\n");
    return nullptr;
  }
  // Failures reach the program's log through the result codes; FFmpeg's own console lines stay off.
  av.av_log_set_level(AV_LOG_QUIET);
  return &av;
}

// The loader started ahead of the first movie; the program's end waits for it, so that no library is still
// being mapped and initialised while the process tears down. It runs detached: an ending at once (the
// display gone) leaves no finished thread behind unjoined.
struct Preload {
  std::once_flag started;
  std::mutex lock;
  std::condition_variable done;
  bool loading = false;
  ~Preload() {
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return !loading; });
  }
};

Preload& ThePreload() {
  static Preload preload;
  return preload;
}

std::atomic<bool> g_opened{false};

}  // namespace

const AvLibrary* OpenAvLibrary() {
  // A caller that comes while another thread loads waits for that load: it is made once.
  static const AvLibrary* const library = [] {
    const AvLibrary* loaded = Load();
    g_opened = true;
    return loaded;
  }();
  return library;
}

void StartOpeningMovieLibraries() {
  Preload& p = ThePreload();
  std::call_once(p.started, [&] {
    p.loading = true;
    std::thread([&p] {
      OpenAvLibrary();
      // Told under the lock: once it is let go, the waiting end may free the preload.
      std::lock_guard guard(p.lock);
      p.loading = false;
      p.done.notify_all();
    }).detach();
  });
}

bool MovieLibrariesOpened() { return g_opened; }

}  // namespace dshow
