#pragma once
// One piece of background music streamed from a PCM wave file through one
// sound buffer: short pieces sit whole in the buffer, longer ones (and
// pieces with a follow-up) run through a 256 KiB ring that a worker thread
// refills behind the play cursor every 100 ms.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/dx/DSSound.h"
#include "platform/win32/Files.h"

/// The ring buffer of a streamed piece, in bytes.
inline constexpr uint32_t kMusicRingBytes = 262144;
/// The least number of played bytes worth a refill.
inline constexpr uint32_t kMusicRefillBytes = 32768;
/// The wave header that precedes the sample data.
inline constexpr uint32_t kMusicDataOffset = 44;
/// The worker's pause between passes.
inline constexpr uint32_t kMusicPassMs = 100;

/// Loop modes of a music request.
inline constexpr int kMusicPlayOnce = 0;
inline constexpr int kMusicLoop = 1;
inline constexpr int kMusicLoopFollowUp = 2;

/// The follow-up piece's path: the character before the extension's dot
/// increased by one ("bgm01a.wav" gives "bgm01b.wav"); empty when there is none.
std::string MusicFollowUpPath(const std::string& path);

/// Waits for every abandoned worker to end (shut-down, before the sound device goes).
void JoinAbandonedMusicStreams();

/// The streaming of one piece; the worker thread owns it through a shared pointer.
class MusicStream : public std::enable_shared_from_this<MusicStream> {
 public:
  /// A piece of the file at path in a loop mode (0, 1 or 2).
  MusicStream(std::string path, int loopMode);
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  /// Starts the worker thread that runs the piece.
  void StartThread();
  /// Asks the worker to stop at its next pass.
  void RequestStop();
  /// Waits up to milliseconds for the worker to end; true when it has ended (or never ran).
  bool WaitForEnd(uint32_t milliseconds);
  /// Gives up on a worker that did not end: stops and releases its buffer and
  /// lets the thread run out alone without touching the music state again.
  /// The thread is kept for `JoinAbandonedMusicStreams`.
  void Abandon();
  /// Asks the worker to stop and waits for it without a time-out (shut-down).
  void Join();

  /// Prepares the piece (the buffer, the files, playing unless paused); false
  /// when there is nothing to play.
  bool Start();
  /// One pass of the worker: refills the ring when enough of it played; false
  /// when the piece ends (its buffer left the sound list or a lock failed).
  bool Pass();
  /// Closes the files and releases the buffer while it is still listed.
  void Finish();

  /// The buffer while the piece has one (under the sound lock).
  std::shared_ptr<DSSound> Buffer() const { return buffer_; }
  /// Whether the buffer plays looping.
  bool LoopFlag() const { return loopFlag_; }
  /// Whether the piece runs through the ring.
  bool Streaming() const { return streaming_; }
  /// The buffer's size in bytes.
  uint32_t BufferBytes() const { return bufferBytes_; }
  const std::string& Path() const { return path_; }

 private:
  void Run();
  void Fill(uint8_t* bytes, uint32_t count);
  bool StopAsked() const { return stop_.load(); }

  std::string path_;
  int loopMode_;
  std::shared_ptr<DSSound> buffer_;
  bool loopFlag_ = false;
  bool streaming_ = false;
  uint32_t bufferBytes_ = 0;
  win32::File current_, followUp_;
  uint32_t dataLength_ = 0, followUpLength_ = 0;
  uint32_t readPosition_ = 0, lastRefill_ = 0;
  bool ended_ = false;  // loop mode 0 after its data: silence from here on

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> abandoned_{false};
  std::mutex doneLock_;
  std::condition_variable doneSignal_;
  bool done_ = true;
};
