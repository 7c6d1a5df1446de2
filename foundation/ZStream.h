#pragma once
// Raw deflate (zlib, window bits -15) as a stream that takes input and hands
// out output in pieces, and the "ZF" block: a 12-byte header and one raw
// deflate stream, optionally followed by a check trailer.

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Crc32.h"

/// The letters "ZF" as the 16-bit value at the start of a block.
inline constexpr uint16_t kZfSignature = 0x465A;
/// The block version CompressZF writes.
inline constexpr uint16_t kZfVersion = 1;
/// Size of the "ZF" header.
inline constexpr uint32_t kZfHeaderSize = 12;
/// Size of the check trailer behind a checked block: the CRC-32 of the
/// unpacked data, little-endian. A reader that follows the block's own sizes
/// never sees it.
inline constexpr uint32_t kZfTrailerSize = uint32_t(kCrc32TrailerBytes);
/// Window bits of every stream of the program: raw deflate.
inline constexpr int kRawDeflateWindowBits = -15;

/// One zlib stream with its own output buffer.
class ZStream {
 public:
  enum class Mode { None, Deflate, Inflate };

  /// Code of Feed when input is left over for later.
  static constexpr int kInputLeft = Z_BUF_ERROR;
  /// Code of Feed and Drain before deflate or inflate was started.
  static constexpr int kNotStarted = -1;
  /// Code of Feed when the pending input cannot grow.
  static constexpr int kNoMemory = Z_MEM_ERROR;

  /// outputSize -1 gives 32,768 bytes; 0 gives no internal buffer.
  explicit ZStream(int outputSize = -1);
  ~ZStream();
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  /// Ends a running stream and forgets all input and output.
  void Reset();
  /// Reset, then raw inflate; returns zlib's code.
  int InitInflate();
  /// Reset, then raw deflate at the level (-1 default, 0-9); returns zlib's code.
  int InitDeflate(int level);
  /// One deflate or inflate call on the current input and output; made gets
  /// the bytes produced. The flush mode is kept for later feeds and drains.
  int Run(int flush, uint32_t* made = nullptr);
  /// Gives the stream more input.
  int Feed(const void* bytes, uint32_t count);
  /// Takes up to capacity bytes of output; returns the count, or -1.
  int Drain(void* destination, uint32_t capacity);

  /// The zlib stream record, for callers that point the output elsewhere.
  z_stream& stream() { return stream_; }
  /// None, deflate or inflate.
  Mode mode() const { return mode_; }
  /// zlib's message or our own ("Call deflate/inflate first."), or "".
  const char* message() const { return stream_.msg ? stream_.msg : ""; }
  /// True once zlib reported the end of the stream.
  bool finished() const { return finished_; }
  /// Bytes of input held for a later run.
  uint32_t pendingInput() const { return stream_.avail_in; }

 private:
  /// Output to the whole internal buffer, nothing waiting in it.
  void PointOutputAtBuffer();

  Mode mode_ = Mode::None;
  z_stream stream_{};
  int flush_ = Z_NO_FLUSH;
  bool finished_ = false;
  std::vector<uint8_t> pendingInput_;
  std::unique_ptr<uint8_t[]> output_;
  uint32_t outputSize_ = 0;
  uint32_t outputMade_ = 0;   // bytes made into output_ ...
  uint32_t outputTaken_ = 0;  // ... of which the caller has these
};

/// A "ZF" block of count bytes packed at the level; empty on failure.
/// sizeOut gets the block's size (packed size + 12).
std::unique_ptr<uint8_t[]> CompressZF(int level, const void* bytes, uint32_t count, uint32_t* sizeOut);

/// The data of a "ZF" block of blockSize bytes. The block's unpacked size
/// must not exceed mostBytes (what the caller can accept), and the stream
/// must end exactly after that many bytes; otherwise null and sizeOut 0.
/// The letters and the version are not examined.
std::unique_ptr<uint8_t[]> DecompressZF(const void* block, uint32_t blockSize, uint32_t* sizeOut,
                                        uint32_t mostBytes);

/// CompressZF followed by the check trailer; sizeOut gets the block's size plus the trailer's.
std::unique_ptr<uint8_t[]> CompressZFChecked(int level, const void* bytes, uint32_t count, uint32_t* sizeOut);

/// What DecompressZFChecked found.
enum class ZfCheck {
  kGood,            ///< the data, confirmed by the trailer
  kNoTrailer,       ///< the data of a block written without a trailer: nothing follows the block
  kDoesNotUnpack,   ///< no block, a damaged or cut stream, a stream that ends before the block's packed
                    ///< size or makes another length than it claims, or a length over the caller's limit
  kTrailerCut,      ///< the bytes behind the block are neither nothing nor one trailer
  kTrailerMismatch  ///< the trailer disagrees with the data
};

struct ZfUnpacked {
  std::unique_ptr<uint8_t[]> data;  ///< null unless ok()
  uint32_t size = 0;
  ZfCheck check = ZfCheck::kDoesNotUnpack;
  bool ok() const { return check == ZfCheck::kGood || check == ZfCheck::kNoTrailer; }
};

/// The data of a "ZF" block that may carry the check trailer. Stricter than DecompressZF: the stream
/// must take exactly the block's packed bytes, so the trailer's place is never in doubt.
ZfUnpacked DecompressZFChecked(const void* block, uint32_t blockSize, uint32_t mostBytes);
