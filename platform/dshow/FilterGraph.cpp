/*
 * Plays a movie file through FFmpeg: the caller opens a source, adds a picture and a sound
 * decoder, and starts a worker thread. The worker reads packets, queues decoded pictures with
 * their times, and keeps a looping sound buffer written ahead of its play cursor. Pictures are
 * converted to BGRA only when the caller takes them, paced by a steady clock or, with the clock
 * off, as fast as they are taken. The end and errors come back as queued events, with an optional
 * window message. A source must be opened before rendering, and at least one stream rendered
 * before running; a mutex guards what the threads share.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dshow/AvLibrary.h"
#include "platform/dsound/SoundDevice.h"
#include "platform/win32/Files.h"

namespace dshow {

namespace {

using Clock = std::chrono::steady_clock;

/// Decoded pictures kept ahead of the clock; with a clock a little more room lets audio run ahead.
constexpr size_t kQueuedFrames = 4;
// Pictures may run past kQueuedFrames up to this number while reading on for sound, since both
// streams come from the same file in turn.
constexpr size_t kMostQueuedFrames = 8;
/// Decoded sound kept ahead before reading stops, seconds.
constexpr double kAudioAhead = 1.0;
/// Decoded sound beyond this is dropped, oldest first, so a sound device that does not play never holds
/// the pictures back.
constexpr double kMostAudioAhead = 2.0;
/// The streaming sound buffer and how much of it is kept written ahead of the play cursor.
constexpr uint32_t kAudioRate = 44100;
constexpr uint16_t kAudioChannels = 2;
// Two channels of 16-bit samples: 2 * 2 = 4 bytes.
constexpr uint32_t kAudioFrameBytes = 4;
constexpr uint32_t kRingBytes = kAudioRate * kAudioFrameBytes;  // one second
// 132300 of the ring's 176400 bytes. The free quarter keeps writing from catching up with the part
// being played.
constexpr uint32_t kRingLead = kRingBytes * 3 / 4;
/// The worker's longest sleep between passes.
constexpr auto kPass = std::chrono::milliseconds(5);
/// The frame time when the stream tells none.
constexpr double kDefaultFrameSeconds = 1.0 / 25.0;
/// The converter writes rows in blocks of pixels: a row whose bytes are not a multiple of this spills past
/// its end, up to a block past the last row.
constexpr int kConvertedRowAlign = 64;

struct Event {
  long code;
  intptr_t param1;
  intptr_t param2;
};

/// A decoded picture waiting for its time, still in the decoder's format.
struct Picture {
  AVFrame* frame = nullptr;
  double time = 0;
};

// FFmpeg's functions, once a graph has found its libraries (a graph without them reads no file).
const AvLibrary& Av() { return *OpenAvLibrary(); }

// Reduces FFmpeg's errors to three results; whatever is neither a missing file nor invalid data
// counts as an unknown file type.
HRESULT FromAvError(int error) {
  if (error == AVERROR(ENOENT)) return HRESULT_FILE_NOT_FOUND;
  if (error == AVERROR_INVALIDDATA) return VFW_E_INVALID_FILE_FORMAT;
  return VFW_E_UNKNOWN_FILE_TYPE;
}

}  // namespace

// Returns null for a code it does not know, so the caller needs its own text for that case.
const char* DShowErrorName(HRESULT hr) {
  switch (hr) {
    case E_ABORT:
      return "E_ABORT";
    case REGDB_E_CLASSNOTREG:
      return "REGDB_E_CLASSNOTREG";
    case VFW_E_CANNOT_RENDER:
      return "VFW_E_CANNOT_RENDER";
    case VFW_E_WRONG_STATE:
      return "VFW_E_WRONG_STATE";
    case VFW_E_UNKNOWN_FILE_TYPE:
      return "VFW_E_UNKNOWN_FILE_TYPE";
    case VFW_E_INVALID_FILE_FORMAT:
      return "VFW_E_INVALID_FILE_FORMAT";
    case HRESULT_FILE_NOT_FOUND:
      return "ERROR_FILE_NOT_FOUND";
    default:
      return nullptr;
  }
}

struct FilterGraph::Impl {
  // ---- set up on the caller's thread, read-only while the worker runs ----
  AVFormatContext* format = nullptr;
  // -1 means that no such stream has been rendered.
  int videoIndex = -1, audioIndex = -1;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  int width = 0, height = 0;
  double frameSeconds = kDefaultFrameSeconds;
  std::shared_ptr<IDirectSound8> device;
  std::shared_ptr<IDirectSoundBuffer8> sound;
  /// The taker's converted picture, in padded rows, when the caller's rows cannot take the converter's spill.
  std::vector<uint8_t> paddedRows;

  // ---- the worker's own ----
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // A stream counts as ended until it is rendered, so a movie without sound or without pictures
  // can still reach its end.
  bool demuxEnded = false, videoEnded = true, audioEnded = true;
  double lastVideoTime = -1;
  double audioDecoded = 0;  // seconds of sound decoded
  // Resampled sound not yet written to the ring, as 16-bit stereo.
  std::vector<uint8_t> pendingPcm;
  // Total bytes since the start, not ring offsets; their difference is how much sound lies ahead
  // of the play cursor.
  uint64_t written = 0, played = 0;
  uint32_t lastCursor = 0;
  bool soundStarted = false;

  // ---- shared, under lock ----
  mutable std::mutex lock;
  std::condition_variable wake;
  std::thread worker;
  // Atomic because the worker checks it between packets without taking the lock.
  std::atomic<bool> stopAsked{false};
  bool running = false;
  bool finished = false;  // an end event was queued
  bool clockOn = true;
  bool clockStarted = false;
  Clock::time_point base;
  double position = 0;  // seconds played before the current run
  double videoEnd = 0;  // end of the last decoded picture
  std::deque<Picture> frames;
  std::deque<Event> events;
  win32::HWND notifyWindow = nullptr;
  win32::UINT notifyMessage = 0;
  win32::LPARAM notifyData = 0;
  std::condition_variable eventArrived;
  long volume = 0;

  // The worker goes first, as it uses the decoders, the queue and the sound buffer that are
  // released after it.
  ~Impl() {
    StopWorker();
    if (sound) sound->Stop();
    // A graph without FFmpeg's libraries has nothing of theirs to free.
    if (!OpenAvLibrary()) return;
    for (Picture& p : frames) Av().av_frame_free(&p.frame);
    Av().sws_freeContext(scaler);
    Av().swr_free(&resampler);
    Av().avcodec_free_context(&video);
    Av().avcodec_free_context(&audio);
    Av().avformat_close_input(&format);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
  }

  // Called with the lock held, since the worker and StopWorker change these fields. While stopped
  // it returns the position reached so far.
  double Now() const {
    if (!clockStarted) return position;
    return position + std::chrono::duration<double>(Clock::now() - base).count();
  }

  // Asks the worker to stop and waits for it, then banks the time played: a run of 3 seconds from
  // position 2 leaves position 5. A call on the worker thread itself skips the join, which would
  // wait for itself.
  void StopWorker() {
    stopAsked = true;
    wake.notify_all();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
    std::lock_guard guard(lock);
    // Must come before clockStarted is cleared, as Now would otherwise return only the old
    // position.
    if (clockStarted) position = Now();
    clockStarted = false;
    running = false;
  }

  // Queues the event first and tells the window afterwards, so a window that reacts to the message
  // finds the event waiting. The message is sent outside the lock, which GetEvent also takes.
  void Post(long code, intptr_t param1) {
    win32::HWND window;
    win32::UINT message;
    win32::LPARAM data;
    {
      std::lock_guard guard(lock);
      events.push_back({code, param1, 0});
      window = notifyWindow;
      message = notifyMessage;
      data = notifyData;
    }
    eventArrived.notify_all();
    if (message) win32::PostMessage(window, message, 0, data);
  }

  // ---- decoding ----

  double FrameTime(const AVFrame* f, int streamIndex) const {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return -1;
    const AVStream* s = format->streams[streamIndex];
    int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    return double(ts - start) * av_q2d(s->time_base);
  }

  // Keeps the decoded picture; it is converted only when it is taken, on the taker's thread, so decoding
  // and conversion run side by side.
  void QueuePicture(AVFrame* f) {
    double t = FrameTime(f, videoIndex);
    // A picture without a usable time follows the one before it by one frame time: at 25 frames a
    // second, 0, then 0.04, then 0.08.
    if (t < 0) t = lastVideoTime < 0 ? 0 : lastVideoTime + frameSeconds;
    lastVideoTime = t;
    AVFrame* kept = Av().av_frame_alloc();
    if (!kept) return;
    // Moves the data instead of copying it and leaves f empty, so Decode can use the same frame
    // for the next picture.
    Av().av_frame_move_ref(kept, f);
    std::lock_guard guard(lock);
    videoEnd = std::max(videoEnd, t + frameSeconds);
    frames.push_back({kept, t});
  }

  void QueueSound(const AVFrame* f) {
    // This is an upper bound. The buffer grows by that much, and is cut back below to what the
    // conversion really made.
    int most = Av().swr_get_out_samples(resampler, f->nb_samples);
    if (most <= 0) return;
    size_t at = pendingPcm.size();
    pendingPcm.resize(at + size_t(most) * kAudioFrameBytes);
    uint8_t* out[1] = {pendingPcm.data() + at};
    int made =
        Av().swr_convert(resampler, out, most, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    pendingPcm.resize(at + size_t(std::max(made, 0)) * kAudioFrameBytes);
    // Counts sound that is dropped below as well, because Ended compares it with the clock, not
    // with what was heard.
    audioDecoded += double(std::max(made, 0)) / kAudioRate;
    // Two seconds make 88200 frames, or 352800 bytes; cutting to whole frames keeps left and right
    // in step.
    const size_t kept = size_t(kMostAudioAhead * kAudioRate) * kAudioFrameBytes;
    if (pendingPcm.size() > kept) pendingPcm.erase(pendingPcm.begin(), pendingPcm.end() - ptrdiff_t(kept));
  }

  // Sends one packet (null: drain) to a decoder and takes every frame out; false on a decoding error.
  bool Decode(AVCodecContext* context, const AVPacket* p, bool isVideo, bool* ended) {
    int r = Av().avcodec_send_packet(context, p);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return false;
    // One packet may give no frame or several. Looping until the decoder asks for more input
    // leaves it ready to accept the next packet.
    while (true) {
      r = Av().avcodec_receive_frame(context, frame);
      if (r == AVERROR(EAGAIN)) return true;
      if (r == AVERROR_EOF) {
        *ended = true;
        return true;
      }
      if (r < 0) return false;
      if (isVideo)
        QueuePicture(frame);
      else
        QueueSound(frame);
      Av().av_frame_unref(frame);
    }
  }

  size_t QueuedFrames() const {
    std::lock_guard guard(lock);
    return frames.size();
  }

  // Reads and decodes until enough is queued; false on an error (the event is posted).
  bool Fill() {
    while (!demuxEnded && !stopAsked) {
      size_t queued = QueuedFrames();
      double soundAhead = double(pendingPcm.size()) / (kAudioRate * kAudioFrameBytes);
      bool needPicture = video && queued < kQueuedFrames;
      bool needSound = audio && soundAhead < kAudioAhead / 4;
      if (queued >= kMostQueuedFrames || (soundAhead >= kAudioAhead && !needPicture)) break;
      if (!needPicture && !needSound) break;
      int r = Av().av_read_frame(format, packet);
      if (r == AVERROR_EOF) {
        demuxEnded = true;
        break;
      }
      if (r < 0) {
        Post(EC_ERRORABORT, FromAvError(r));
        return false;
      }
      bool ok = true;
      if (packet->stream_index == videoIndex && video)
        ok = Decode(video, packet, true, &videoEnded);
      else if (packet->stream_index == audioIndex && audio)
        ok = Decode(audio, packet, false, &audioEnded);
      // The packet is reused for every read, so its data is released whether or not decoding
      // worked.
      Av().av_packet_unref(packet);
      if (!ok) {
        Post(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT);
        return false;
      }
    }
    if (demuxEnded) {
      // At the end of the file the decoders still hold delayed frames, which a null packet brings
      // out. An error here only marks the stream as ended, so the movie can still finish.
      if (video && !videoEnded && !Decode(video, nullptr, true, &videoEnded)) videoEnded = true;
      if (audio && !audioEnded && !Decode(audio, nullptr, false, &audioEnded)) audioEnded = true;
    }
    return true;
  }

  // ---- sound ----

  void WriteRing(const uint8_t* bytes, uint32_t count) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The ring is circular, so a write may come back as two parts: from offset 170400, 10000 bytes
    // split into 6000 up to the end and 4000 at the start. Null bytes write silence.
    uint32_t offset = uint32_t(written % kRingBytes);
    if (FAILED(sound->Lock(offset, count, &p1, &n1, &p2, &n2, 0))) return;
    if (bytes) {
      std::memcpy(p1, bytes, n1);
      if (p2) std::memcpy(p2, bytes + n1, n2);
    } else {
      std::memset(p1, 0, n1);
      if (p2) std::memset(p2, 0, n2);
    }
    sound->Unlock(p1, n1, p2, n2);
    written += count;
  }

  // Keeps the ring written ahead of the play cursor: decoded sound first, then silence.
  void FeedSound() {
    if (!sound) return;
    uint32_t cursor = 0;
    if (soundStarted && SUCCEEDED(sound->GetCurrentPosition(&cursor, nullptr))) {
      // Adding the ring size before the remainder handles a cursor that has wrapped: from 170000
      // to 5000 it has moved 11400 bytes. This holds only while calls come less than one second of
      // playing apart.
      played += (cursor + kRingBytes - lastCursor) % kRingBytes;
      lastCursor = cursor;
    }
    if (written < played) written = played;  // fell behind: skip what was missed
    while (written - played < kRingLead) {
      uint32_t room = uint32_t(kRingLead - (written - played));
      if (!pendingPcm.empty()) {
        uint32_t n = std::min<uint32_t>(room, uint32_t(pendingPcm.size()));
        WriteRing(pendingPcm.data(), n);
        pendingPcm.erase(pendingPcm.begin(), pendingPcm.begin() + n);
      } else {
        WriteRing(nullptr, room);
      }
    }
  }

  // ---- the worker ----

  // Drops pictures the clock has passed, keeping the newest due one for TakeFrame.
  void DropLateFrames(double now) {
    std::lock_guard guard(lock);
    if (!clockOn) return;
    // Looks at the second picture, so the first goes only once its successor is due. With times 0,
    // 0.04 and 0.08 at 0.05, the first is dropped and 0.04 stays to be shown.
    while (frames.size() >= 2 && frames[1].time <= now) {
      Av().av_frame_free(&frames.front().frame);
      frames.pop_front();
    }
  }

  // True once both decoders are drained and the clock has passed the later end of pictures and
  // sound. One picture may remain, since DropLateFrames keeps the last one even if nobody takes
  // it. Without a clock, the end comes when the last picture is taken.
  bool Ended(double now) const {
    if (!demuxEnded || (video && !videoEnded) || (audio && !audioEnded)) return false;
    std::lock_guard guard(lock);
    if (!clockOn) return frames.empty();
    double soundEnd = audio ? audioDecoded : 0;
    return now >= std::max(videoEnd, soundEnd) && frames.size() <= 1;
  }

  void Run() {
    // Decodes and fills the ring before the clock starts, so the time this takes does not count as
    // playing time.
    if (!Fill()) return Finish(false);
    FeedSound();
    {
      std::lock_guard guard(lock);
      base = Clock::now();
      clockStarted = true;
    }
    if (sound) {
      sound->Play(0, 0, DSBPLAY_LOOPING);
      soundStarted = true;
    }
    while (!stopAsked) {
      if (!Fill()) return Finish(false);
      FeedSound();
      double now;
      {
        std::lock_guard guard(lock);
        now = Now();
      }
      DropLateFrames(now);
      if (Ended(now)) return Finish(true);
      std::unique_lock guard(lock);
      if (!clockOn) {
        // As fast as pictures are taken: wait only while the queue is full.
        wake.wait_for(guard, std::chrono::milliseconds(50),
                      [&] { return stopAsked.load() || frames.size() < kQueuedFrames; });
      } else {
        // The short pass keeps the sound fed and late pictures dropped. The limit also bounds the
        // delay if the stop signal comes just before the wait begins.
        wake.wait_for(guard, kPass, [&] { return stopAsked.load(); });
      }
    }
  }

  // An error has already been posted by Fill, so only a complete run adds its event here. Once
  // finished is set, FilterGraph::Run starts no further worker.
  void Finish(bool complete) {
    if (sound) sound->Stop();
    {
      std::lock_guard guard(lock);
      if (finished) return;
      finished = true;
    }
    if (complete) Post(EC_COMPLETE, S_OK);
  }
};

FilterGraph::FilterGraph() : impl_(std::make_unique<Impl>()) {
  // Without the libraries packet and frame stay null, and AddSourceFilter refuses every file.
  if (!OpenAvLibrary()) return;
  impl_->packet = Av().av_packet_alloc();
  impl_->frame = Av().av_frame_alloc();
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
FilterGraph::~FilterGraph() = default;

HRESULT FilterGraph::AddSourceFilter(const char* path) {
  Impl& g = *impl_;
  if (g.format) return VFW_E_WRONG_STATE;
  // Without FFmpeg's libraries no source can be read, as where the graph's class is not registered.
  if (!OpenAvLibrary()) return REGDB_E_CLASSNOTREG;
  if (!path || !g.packet || !g.frame) return E_POINTER;
  std::string native = win32::ToNativePath(path);
  // On failure FFmpeg frees the context and sets the pointer to null, so another file can be
  // tried.
  int r = Av().avformat_open_input(&g.format, native.c_str(), nullptr, nullptr);
  if (r < 0) return FromAvError(r);
  if (Av().avformat_find_stream_info(g.format, nullptr) < 0) {
    Av().avformat_close_input(&g.format);
    return VFW_E_INVALID_FILE_FORMAT;
  }
  return S_OK;
}

HRESULT FilterGraph::RenderVideo() {
  Impl& g = *impl_;
  if (!g.format) return VFW_E_WRONG_STATE;
  if (g.video) return S_OK;
  const AVCodec* codec = nullptr;
  int index = Av().av_find_best_stream(g.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return VFW_E_CANNOT_RENDER;
  AVCodecContext* context = Av().avcodec_alloc_context3(codec);
  if (!context) return E_OUTOFMEMORY;
  const AVStream* stream = g.format->streams[index];
  // A damaged picture ends the movie with an error event instead of showing garbage.
  context->err_recognition |= AV_EF_EXPLODE;
  if (Av().avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
      Av().avcodec_open2(context, codec, nullptr) < 0 || context->width <= 0 || context->height <= 0 ||
      context->pix_fmt == AV_PIX_FMT_NONE) {
    Av().avcodec_free_context(&context);
    return VFW_E_CANNOT_RENDER;
  }
  SwsContext* scaler =
      Av().sws_getContext(context->width, context->height, context->pix_fmt, context->width, context->height,
                          AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) {
    Av().avcodec_free_context(&context);
    return VFW_E_CANNOT_RENDER;
  }
  // The graph's fields are set only after every step has worked, so a failed call leaves it
  // unrendered and can be repeated.
  g.video = context;
  g.scaler = scaler;
  g.videoIndex = index;
  g.videoEnded = false;
  g.width = context->width;
  g.height = context->height;
  AVRational rate = Av().av_guess_frame_rate(g.format, const_cast<AVStream*>(stream), nullptr);
  // The frame time is the inverse of the rate: 30000/1001 pictures a second give 1001/30000, about
  // 0.0334 seconds.
  if (rate.num > 0 && rate.den > 0) g.frameSeconds = av_q2d(av_inv_q(rate));
  return S_OK;
}

HRESULT FilterGraph::RenderAudio(std::shared_ptr<IDirectSound8> device) {
  Impl& g = *impl_;
  if (!g.format) return VFW_E_WRONG_STATE;
  if (g.audio) return S_OK;
  const AVCodec* codec = nullptr;
  int index = Av().av_find_best_stream(g.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  // No usable sound stream or no device is not a failure: S_FALSE lets the movie play with
  // pictures alone.
  if (index < 0 || !codec || !device) return S_FALSE;
  AVCodecContext* context = Av().avcodec_alloc_context3(codec);
  if (!context) return E_OUTOFMEMORY;
  context->err_recognition |= AV_EF_EXPLODE;
  if (Av().avcodec_parameters_to_context(context, g.format->streams[index]->codecpar) < 0 ||
      Av().avcodec_open2(context, codec, nullptr) < 0 || context->sample_rate <= 0 ||
      context->ch_layout.nb_channels <= 0) {
    Av().avcodec_free_context(&context);
    return VFW_E_CANNOT_RENDER;
  }
  AVChannelLayout in{};
  // A stream may tell only its number of channels; the resampler is then given the usual layout
  // for that number, such as stereo for two.
  if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    Av().av_channel_layout_default(&in, context->ch_layout.nb_channels);
  else
    Av().av_channel_layout_copy(&in, &context->ch_layout);
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* resampler = nullptr;
  int r = Av().swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kAudioRate, &in, context->sample_fmt,
                                   context->sample_rate, 0, nullptr);
  Av().av_channel_layout_uninit(&in);
  if (r < 0 || Av().swr_init(resampler) < 0) {
    Av().swr_free(&resampler);
    Av().avcodec_free_context(&context);
    return VFW_E_CANNOT_RENDER;
  }
  WAVEFORMATEX format{WAVE_FORMAT_PCM,
                      kAudioChannels,
                      kAudioRate,
                      kAudioRate * kAudioFrameBytes,
                      uint16_t(kAudioFrameBytes),
                      16,
                      0};
  DSBUFFERDESC desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = kRingBytes;
  desc.lpwfxFormat = &format;
  std::shared_ptr<IDirectSoundBuffer8> buffer;
  HRESULT hr = device->CreateSoundBuffer(&desc, &buffer);
  if (FAILED(hr)) {
    Av().swr_free(&resampler);
    Av().avcodec_free_context(&context);
    return hr;
  }
  // Applies a volume that was set before the buffer existed.
  buffer->SetVolume(int32_t(g.volume));
  g.audio = context;
  g.resampler = resampler;
  g.audioIndex = index;
  g.audioEnded = false;
  g.device = std::move(device);
  g.sound = std::move(buffer);
  return S_OK;
}

HRESULT FilterGraph::GetNativeVideoSize(long* width, long* height) const {
  if (!impl_->video) return VFW_E_WRONG_STATE;
  if (width) *width = impl_->width;
  if (height) *height = impl_->height;
  return S_OK;
}

double FilterGraph::Duration() const {
  const AVFormatContext* f = impl_->format;
  // 0 stands for an unknown length.
  if (!f || f->duration == AV_NOPTS_VALUE || f->duration <= 0) return 0;
  return double(f->duration) / AV_TIME_BASE;
}

HRESULT FilterGraph::Run() {
  Impl& g = *impl_;
  if (!g.format || (!g.video && !g.audio)) return VFW_E_WRONG_STATE;
  std::lock_guard guard(g.lock);
  // A second call while running changes nothing, and a movie that has ended is not started again.
  // After Stop, the run goes on from the position kept.
  if (g.running || g.finished) return S_OK;
  g.running = true;
  g.stopAsked = false;
  // The previous worker was joined before running was cleared, so no live thread is overwritten
  // here. The new one may have to wait for the lock this call still holds.
  g.worker = std::thread([&g] { g.Run(); });
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  Impl& g = *impl_;
  g.StopWorker();
  if (g.sound) g.sound->Stop();
  // Keeps the next run from asking for the play cursor until the buffer is playing again.
  g.soundStarted = false;
  return S_OK;
}

bool FilterGraph::Running() const {
  std::lock_guard guard(impl_->lock);
  // Stays true after the movie has ended by itself; it is cleared when the graph is stopped.
  return impl_->running;
}

void FilterGraph::SetSyncSource(bool clock) {
  std::lock_guard guard(impl_->lock);
  impl_->clockOn = clock;
}

HRESULT FilterGraph::SetNotifyWindow(win32::HWND window, win32::UINT message, win32::LPARAM instanceData) {
  std::lock_guard guard(impl_->lock);
  impl_->notifyWindow = window;
  impl_->notifyMessage = window || message ? message : 0;
  impl_->notifyData = instanceData;
  return S_OK;
}

// Waits only for a positive timeout; with 0 or less it looks once. E_ABORT means that no event
// came. Each result pointer may be null.
HRESULT FilterGraph::GetEvent(long* code, intptr_t* param1, intptr_t* param2, long timeoutMs) {
  Impl& g = *impl_;
  std::unique_lock guard(g.lock);
  if (g.events.empty() && timeoutMs > 0)
    g.eventArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !g.events.empty(); });
  if (g.events.empty()) return E_ABORT;
  Event e = g.events.front();
  g.events.pop_front();
  if (code) *code = e.code;
  if (param1) *param1 = e.param1;
  if (param2) *param2 = e.param2;
  return S_OK;
}

HRESULT FilterGraph::FreeEventParams(long, intptr_t, intptr_t) { return S_OK; }

// Works before sound is rendered too: the value is kept, and RenderAudio applies it to the new
// buffer.
HRESULT FilterGraph::put_Volume(long volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
  impl_->volume = volume;
  if (impl_->sound) return impl_->sound->SetVolume(int32_t(volume));
  return S_OK;
}

HRESULT FilterGraph::get_Volume(long* volume) const {
  if (!volume) return E_POINTER;
  *volume = impl_->volume;
  return S_OK;
}

bool FilterGraph::FrameReady() const {
  const Impl& g = *impl_;
  std::lock_guard guard(g.lock);
  if (g.frames.empty()) return false;
  // With the clock on, nothing is ready before the worker has started it or after a stop.
  return !g.clockOn || (g.clockStarted && g.frames.front().time <= g.Now());
}

// Takes a picture under the lock but converts it outside, so the worker can decode meanwhile. The
// scaler and padded rows have no lock of their own, so only one thread may take pictures at a
// time.
bool FilterGraph::TakeFrameInto(void* bits, int32_t pitch, double* time) {
  Impl& g = *impl_;
  Picture picture;
  {
    std::lock_guard guard(g.lock);
    if (g.clockOn) {
      // The newest due picture; older ones are dropped.
      double now = g.Now();
      while (g.clockStarted && !g.frames.empty() && g.frames.front().time <= now) {
        // Frees the picture chosen a step earlier when a newer one is due too; on the first step
        // the pointer is null and nothing happens.
        Av().av_frame_free(&picture.frame);
        picture = g.frames.front();
        g.frames.pop_front();
      }
    } else if (!g.frames.empty()) {
      picture = g.frames.front();
      g.frames.pop_front();
    }
  }
  if (!picture.frame) return false;
  g.wake.notify_all();
  AVFrame* f = picture.frame;
  bool converted = false;
  const int rowBytes = g.width * 4;
  // Null bits or too short a pitch still use up the picture and report its time, but the call
  // returns false.
  if (bits && pitch >= rowBytes) {
    // Reuses the scaler while size and format stay the same, and replaces it if the stream changes
    // them midway.
    g.scaler = Av().sws_getCachedContext(g.scaler, f->width, f->height, AVPixelFormat(f->format), g.width,
                                         g.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (g.scaler) {
      // Straight into the caller's rows only when no row spills; otherwise into padded rows, copied out, so
      // that nothing past the caller's picture is written.
      const bool direct = rowBytes % kConvertedRowAlign == 0 && pitch % kConvertedRowAlign == 0;
      // A width of 100 has rows of 400 bytes, so the padded stride is (6 + 1) * 64 = 448. A width
      // of 640 has rows of 2560 bytes, a multiple of 64, and goes straight out if the pitch is one
      // too.
      const int stride = direct ? pitch : (rowBytes / kConvertedRowAlign + 1) * kConvertedRowAlign;
      if (!direct) g.paddedRows.resize(size_t(stride) * size_t(g.height));
      uint8_t* planes[4] = {direct ? static_cast<uint8_t*>(bits) : g.paddedRows.data(), nullptr, nullptr,
                            nullptr};
      int strides[4] = {stride, 0, 0, 0};
      converted = Av().sws_scale(g.scaler, f->data, f->linesize, 0, f->height, planes, strides) > 0;
      if (converted && !direct)
        for (int y = 0; y < g.height; ++y)
          std::memcpy(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch),
                      g.paddedRows.data() + size_t(y) * size_t(stride), size_t(rowBytes));
    }
  }
  if (time) *time = picture.time;
  Av().av_frame_free(&f);
  return converted;
}

// The frame gets its size even when no picture is due; the return value tells whether its pixels
// were filled.
bool FilterGraph::TakeFrame(VideoFrame* frame) {
  if (!frame || !impl_->video) return false;
  frame->width = uint32_t(impl_->width);
  frame->height = uint32_t(impl_->height);
  frame->pixels.resize(size_t(frame->width) * frame->height);
  return TakeFrameInto(frame->pixels.data(), impl_->width * 4, &frame->time);
}

}  // namespace dshow
