#include "app/MusicStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/MusicWindow.h"
#include "app/dx/DecodeSoundFile.h"
#include "app/dx/DirectSound.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/d3d9/Result.h"
#include "platform/win32/Files.h"
#include "platform/win32/Process.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The ring is 2^18 bytes, so a distance on it is a difference masked to 18 bits.
constexpr uint32_t kRingMask = kMusicRingBytes - 1;
static_assert((kMusicRingBytes & kRingMask) == 0);

// Abandoned workers still run; shut-down waits for them before the device goes.
std::mutex g_abandonedLock;
std::vector<std::shared_ptr<MusicStream>> g_abandoned;

bool Listed(const DSSound* sound) {
  if (!Dsound || !sound) return false;
  for (const auto& s : Dsound->Buffers)
    if (s.get() == sound) return true;
  return false;
}

}  // namespace

std::string MusicFollowUpPath(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("\\/");
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return {};
  std::string next = path;
  next[dot - 1] = static_cast<char>(next[dot - 1] + 1);
  return next;
}

MusicStream::MusicStream(std::string path, int loopMode) : path_(std::move(path)), loopMode_(loopMode) {}

MusicStream::~MusicStream() {
  if (thread_.joinable()) thread_.detach();
}

void MusicStream::StartThread() {
  {
    std::lock_guard<std::mutex> guard(doneLock_);
    done_ = false;
  }
  // The thread keeps the stream alive, so an abandoned worker never outlives its state.
  std::shared_ptr<MusicStream> self = shared_from_this();
  thread_ = std::thread([self] { self->Run(); });
}

void MusicStream::RequestStop() {
  {
    // Under the lock the worker sleeps on, so the wake-up cannot slip past its check.
    std::lock_guard<std::mutex> guard(doneLock_);
    stop_ = true;
  }
  doneSignal_.notify_all();
}

bool MusicStream::WaitForEnd(uint32_t milliseconds) {
  {
    std::unique_lock<std::mutex> guard(doneLock_);
    if (!doneSignal_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return done_; }))
      return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void MusicStream::Abandon() {
  abandoned_ = true;
  RequestStop();
  {
    Guard guard(SoundLock());
    if (buffer_ && Listed(buffer_.get())) {
      if (buffer_->Buffer) buffer_->Buffer->Stop();
      buffer_->Release();
    }
  }
  std::lock_guard<std::mutex> guard(g_abandonedLock);
  // Those that ran out since are joined now, so the list stays short.
  std::erase_if(g_abandoned, [](const std::shared_ptr<MusicStream>& s) {
    {
      std::lock_guard<std::mutex> done(s->doneLock_);
      if (!s->done_) return false;
    }
    s->Join();
    return true;
  });
  g_abandoned.push_back(shared_from_this());
  // Given up, the worker may still run when the program ends; the end waits for it.
  static std::once_flag added;
  std::call_once(added, [] { win32::AtProgramEnd(JoinAbandonedMusicStreams); });
}

void MusicStream::Join() {
  RequestStop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void JoinAbandonedMusicStreams() {
  std::vector<std::shared_ptr<MusicStream>> streams;
  {
    std::lock_guard<std::mutex> guard(g_abandonedLock);
    streams.swap(g_abandoned);
  }
  for (const auto& stream : streams) stream->Join();
}

void MusicStream::Run() {
  if (Start()) {
    while (g_musicPlaying && !StopAsked()) {
      if (!Pass()) break;
      std::unique_lock<std::mutex> guard(doneLock_);
      doneSignal_.wait_for(guard, std::chrono::milliseconds(kMusicPassMs), [this] { return StopAsked(); });
    }
  }
  Finish();
  {
    std::lock_guard<std::mutex> guard(doneLock_);
    done_ = true;
  }
  doneSignal_.notify_all();
}

bool MusicStream::Start() {
  ended_ = false;
  dataLength_ = followUpLength_ = readPosition_ = lastRefill_ = 0;
  if (!Dsound) return false;

  WAVEFORMATEX format;
  dataLength_ = DecodeSoundFile(path_.c_str(), &format, nullptr, 0, 1.0);
  if (dataLength_ == 0) return false;

  streaming_ = dataLength_ > kMusicRingBytes - 1 || loopMode_ == kMusicLoopFollowUp;
  bufferBytes_ = streaming_ ? kMusicRingBytes : dataLength_;
  std::shared_ptr<DSSound> buffer;
  if (FAILED(Dsound->CreateWaveBuffer(path_.c_str(), &buffer, DSBCAPS_CTRLVOLUME, bufferBytes_, 1.0)))
    return false;
  loopFlag_ = loopMode_ != kMusicPlayOnce || bufferBytes_ < dataLength_;
  readPosition_ = std::min(bufferBytes_, dataLength_);
  lastRefill_ = readPosition_ < kMusicRingBytes ? readPosition_ : 0;
  {
    // The buffer is already in the device's list, where the window thread
    // walks and sets volumes under the sound lock.
    Guard guard(SoundLock());
    buffer->SetVolume(LinearToVolume(g_musicVolumeNow / 10000.0));
  }

  if (streaming_) {
    if (!current_.Open(path_, win32::File::Mode::Read) || !current_.Seek(kMusicDataOffset + readPosition_)) {
      // The head came from the loader; without the file itself the ring cannot go on.
      LogPrintf("%s: %s \"%s\"", "MusicStream::Start", "E_FAIL", LoggedPath(path_));
      buffer->Release();
      return false;
    }
    if (loopMode_ == kMusicLoopFollowUp) {
      std::string next = MusicFollowUpPath(path_);
      if (!next.empty() && followUp_.Open(next, win32::File::Mode::Read)) {
        followUpLength_ = DecodeSoundFile(next.c_str(), &format, nullptr, 0, 1.0);
        if (followUpLength_ == 0 || !followUp_.Seek(kMusicDataOffset)) followUp_.Close();
      }
    }
  }

  // Under the sound lock, so a resume on the window thread either finds the
  // buffer playing-ready or leaves the start to this step.
  Guard guard(SoundLock());
  buffer_ = buffer;
  if (StopAsked()) return false;
  if (!g_musicPaused) {
    buffer_->Buffer->Play(0, 0, loopFlag_ ? DSBPLAY_LOOPING : 0);
    g_musicStartTime = MusicClock();
  }
  if (!abandoned_) {
    g_musicPlaying = true;
    SetMusicCurrent(path_);
  }
  return true;
}

bool MusicStream::Pass() {
  Guard guard(SoundLock());
  if (!buffer_ || !Dsound || !Dsound->MoveToFront(buffer_.get())) {
    buffer_.reset();
    return false;
  }
  uint32_t status = 0;
  uint32_t cursor = 0;
  if (buffer_->Buffer) buffer_->Buffer->GetStatus(&status);
  buffer_->GetCurrentPosition(&cursor);
  bool playing = (status & DSBSTATUS_PLAYING) != 0;
  uint32_t play = playing ? cursor : 0;
  if (!streaming_ || !playing) return true;

  uint32_t played = (play - lastRefill_) & kRingMask;
  if (played < kMusicRefillBytes) return true;
  void *part1 = nullptr, *part2 = nullptr;
  uint32_t bytes1 = 0, bytes2 = 0;
  if (FAILED(buffer_->Buffer->Lock(lastRefill_, played, &part1, &bytes1, &part2, &bytes2, 0))) return false;
  Fill(static_cast<uint8_t*>(part1), bytes1);
  if (part2) Fill(static_cast<uint8_t*>(part2), bytes2);
  buffer_->Buffer->Unlock(part1, bytes1, part2, bytes2);
  lastRefill_ = play;
  return true;
}

void MusicStream::Fill(uint8_t* bytes, uint32_t count) {
  bool restarted = false;
  while (count > 0) {
    if (ended_) {
      std::memset(bytes, 0, count);
      return;
    }
    uint32_t want = readPosition_ < dataLength_ ? std::min(count, dataLength_ - readPosition_) : 0;
    uint32_t got = want ? current_.Read(bytes, want) : 0;
    bytes += got;
    count -= got;
    readPosition_ += got;
    if (got > 0) restarted = false;
    if (count == 0) return;
    // The data ended inside the region (or the file is shorter than its header says).
    if (loopMode_ == kMusicPlayOnce || restarted) {
      // A restart that yields nothing would spin for ever: silence instead.
      ended_ = true;
      continue;
    }
    if (loopMode_ == kMusicLoopFollowUp && followUp_.IsOpen()) {
      current_ = std::move(followUp_);
      dataLength_ = followUpLength_;
      followUp_.Close();
    }
    current_.Seek(kMusicDataOffset);
    readPosition_ = 0;
    restarted = true;
  }
}

void MusicStream::Finish() {
  current_.Close();
  followUp_.Close();
  {
    Guard guard(SoundLock());
    if (buffer_ && Listed(buffer_.get())) {
      if (buffer_->Buffer) buffer_->Buffer->Stop();
      buffer_->Release();
    }
    buffer_.reset();
  }
  if (!abandoned_) g_musicPlaying = false;
}
