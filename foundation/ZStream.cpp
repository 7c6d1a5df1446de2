/*
 * Runs raw deflate and inflate in pieces and builds the "ZF" blocks on top of them. A stream must
 * be started with InitInflate or InitDeflate; Feed then pushes input through Run into the internal
 * buffer, and Drain empties that buffer before letting zlib write straight to the caller's memory.
 * The block functions use a ZStream without a buffer, point its record at their own memory and
 * finish in a single Run. The checked variants wrap the plain block with a CRC-32 trailer and
 * share the inflating step with the plain reader.
 */
#include "foundation/ZStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/Crc32.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr int kDefaultOutputSize = 32768;
constexpr int kMemoryLevel = 8;
// zlib keeps the message pointer; ours must outlive every stream.
char kNotStartedMessage[] = "Call deflate/inflate first.";

}  // namespace

ZStream::ZStream(int outputSize) {
  if (outputSize < 0) outputSize = kDefaultOutputSize;
  outputSize_ = static_cast<uint32_t>(outputSize);
  if (outputSize_ > 0) output_.reset(new uint8_t[outputSize_]);
  PointOutputAtBuffer();
}

ZStream::~ZStream() { Reset(); }

// Both counters restart with the pointer, because Drain uses outputTaken_ as an offset into
// output_. Calling this while bytes still wait there would lose them.
void ZStream::PointOutputAtBuffer() {
  stream_.next_out = output_.get();
  stream_.avail_out = outputSize_;
  outputMade_ = 0;
  outputTaken_ = 0;
}

// The end call has to match the mode and come before the record is cleared, since the record holds
// zlib's own memory. Input and output pointers a caller set through stream() are forgotten too.
void ZStream::Reset() {
  if (mode_ == Mode::Deflate) deflateEnd(&stream_);
  if (mode_ == Mode::Inflate) inflateEnd(&stream_);
  mode_ = Mode::None;
  stream_ = z_stream{};
  flush_ = Z_NO_FLUSH;
  finished_ = false;
  pendingInput_.clear();
  PointOutputAtBuffer();
}

int ZStream::InitInflate() {
  if (mode_ == Mode::Inflate) {
    // Same as ending and starting again, without giving back zlib's memory.
    int code = inflateReset2(&stream_, kRawDeflateWindowBits);
    if (code == Z_OK) {
      stream_.next_in = nullptr;
      stream_.avail_in = 0;
      stream_.msg = nullptr;
      flush_ = Z_NO_FLUSH;
      finished_ = false;
      pendingInput_.clear();
      PointOutputAtBuffer();
      return code;
    }
  }
  // Reached from the other modes, and also when the quick restart was refused.
  Reset();
  int code = inflateInit2(&stream_, kRawDeflateWindowBits);
  PointOutputAtBuffer();  // inflateInit2 leaves the output alone, but be plain about it
  if (code == Z_OK) mode_ = Mode::Inflate;
  return code;
}

int ZStream::InitDeflate(int level) {
  Reset();
  int code =
      deflateInit2(&stream_, level, Z_DEFLATED, kRawDeflateWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  PointOutputAtBuffer();
  if (code == Z_OK) mode_ = Mode::Deflate;
  return code;
}

// Counts output by how far avail_out fell: 32768 before and 32000 after means 768 bytes made. The
// flush mode is stored even when no stream is running, but starting one sets it back to
// Z_NO_FLUSH.
int ZStream::Run(int flush, uint32_t* made) {
  flush_ = flush;
  if (made) *made = 0;
  if (mode_ == Mode::None) {
    stream_.msg = kNotStartedMessage;
    return kNotStarted;
  }
  uint32_t before = stream_.avail_out;
  int code = mode_ == Mode::Deflate ? deflate(&stream_, flush) : inflate(&stream_, flush);
  uint32_t n = before - stream_.avail_out;
  if (code == Z_STREAM_END) finished_ = true;
  outputMade_ += n;
  if (made) *made = n;
  return code;
}

// Older input goes first, so bytes reach zlib in the order they were fed. What zlib does not take,
// for instance because the output buffer is full, is copied into pendingInput_, so the caller may
// reuse its memory after a successful call or kInputLeft.
int ZStream::Feed(const void* bytes, uint32_t count) {
  if (mode_ == Mode::None) {
    stream_.msg = kNotStartedMessage;
    return kNotStarted;
  }
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (stream_.avail_in > 0) {
    int code = Run(flush_);
    if (stream_.avail_in > 0) {
      // Keep the new bytes behind what is still waiting, in the stream's own
      // buffer: the waiting bytes may be the caller's, set on the stream
      // record directly, and the vector may move.
      std::vector<uint8_t> waiting;
      try {
        waiting.reserve(size_t{stream_.avail_in} + count);
        waiting.assign(stream_.next_in, stream_.next_in + stream_.avail_in);
        waiting.insert(waiting.end(), in, in + count);
      } catch (const std::bad_alloc&) {
        return kNoMemory;
      }
      pendingInput_.swap(waiting);
      stream_.next_in = pendingInput_.data();
      stream_.avail_in = static_cast<uInt>(pendingInput_.size());
      // Z_OK turns into kInputLeft so the caller learns that input waits; an end of stream or an
      // error passes unchanged.
      return code == Z_OK ? kInputLeft : code;
    }
    pendingInput_.clear();
  }
  stream_.next_in = const_cast<Bytef*>(in);
  stream_.avail_in = count;
  int code = Run(flush_);
  if (stream_.avail_in > 0) {
    const uint8_t* rest = stream_.next_in;
    uint32_t left = stream_.avail_in;
    try {
      pendingInput_.assign(rest, rest + left);
    } catch (const std::bad_alloc&) {
      // Without a copy the record would go on pointing into the caller's memory, so the rest of
      // the input is dropped.
      stream_.next_in = nullptr;
      stream_.avail_in = 0;
      return kNoMemory;
    }
    stream_.next_in = pendingInput_.data();
    return code == Z_OK ? kInputLeft : code;
  }
  stream_.next_in = nullptr;
  return code;
}

// With 100 bytes waiting, a capacity of 40 returns 40 and leaves 60. A next call with 200 copies
// those 60 and lets zlib write up to 140 more directly behind them.
int ZStream::Drain(void* destination, uint32_t capacity) {
  if (mode_ == Mode::None) {
    stream_.msg = kNotStartedMessage;
    return kNotStarted;
  }
  auto* out = static_cast<uint8_t*>(destination);
  uint32_t waiting = outputMade_ - outputTaken_;
  uint32_t copied = std::min(waiting, capacity);
  if (copied > 0) std::memcpy(out, output_.get() + outputTaken_, copied);
  outputTaken_ += copied;
  // Bytes still wait in the buffer, so it must not be pointed at its start again yet.
  if (copied < waiting) return static_cast<int>(copied);
  uint32_t count = copied;
  if (capacity > copied) {
    stream_.next_out = out + copied;
    stream_.avail_out = capacity - copied;
    uint32_t made = 0;
    Run(flush_, &made);
    count += made;
  }
  // The record may now point into the caller's memory, and the internal buffer is empty, so later
  // feeds can use all of it.
  PointOutputAtBuffer();
  return static_cast<int>(count);
}

std::unique_ptr<uint8_t[]> CompressZF(int level, const void* bytes, uint32_t count, uint32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  // Room beyond raw deflate's worst case, so that one call finishes.
  double room = static_cast<double>(static_cast<uint32_t>(count + kZfHeaderSize)) * 1.001;
  uint64_t capacity = static_cast<uint64_t>(room);
  // Stored blocks cost 5 bytes per 64 KiB: the formula above leaves too little
  // room for tiny inputs, so never go below zlib's own bound.
  capacity = std::max<uint64_t>(capacity, deflateBound(nullptr, count) + 16);
  // Keeps capacity plus header within 32 bits, which the cast for avail_out and the sum for
  // sizeOut rely on.
  if (capacity > UINT32_MAX - kZfHeaderSize) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity + kZfHeaderSize]);
  if (!block) return nullptr;
  WriteLe16(block.get(), kZfSignature);
  WriteLe16(block.get() + 2, kZfVersion);
  WriteLe32(block.get() + 4, count);

  ZStream z(0);
  if (z.InitDeflate(level) != Z_OK) return nullptr;
  static const uint8_t kNothing = 0;
  // Set only after InitDeflate, which clears the record. An empty input gets a valid address, so
  // bytes may be null when count is 0, and still yields a block.
  z.stream().next_in = const_cast<Bytef*>(count ? static_cast<const Bytef*>(bytes) : &kNothing);
  z.stream().avail_in = count;
  z.stream().next_out = block.get() + kZfHeaderSize;
  z.stream().avail_out = static_cast<uInt>(capacity);
  uint32_t made = 0;
  int code = z.Run(Z_FINISH, &made);
  // Z_OK here would mean that the room ran out before the stream was finished.
  if (code < 0 || code != Z_STREAM_END) return nullptr;
  // The packed size is known only now, so this header field is filled last.
  WriteLe32(block.get() + 8, made);
  if (sizeOut) *sizeOut = made + kZfHeaderSize;
  return block;
}

namespace {

/// The inflated data of a block, and whether the stream took every packed byte the block claims.
struct Inflated {
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  bool tookAllPacked = false;
};

Inflated InflateZF(const void* block, uint32_t blockSize, uint32_t mostBytes) {
  const auto* b = static_cast<const uint8_t*>(block);
  if (!b || blockSize < kZfHeaderSize) return {};
  uint32_t unpacked = ReadLe32(b + 4);
  uint32_t packed = ReadLe32(b + 8);
  // The subtraction cannot wrap, as the block is known to hold a header. Bytes behind the packed
  // data are allowed, which leaves room for a trailer.
  if (packed > blockSize - kZfHeaderSize || unpacked > mostBytes) return {};
  // One spare byte: a stream that would make more than it claims is caught
  // by running out of room, not by writing past the block.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(unpacked) + 1]);
  if (!data) return {};

  ZStream z(0);
  if (z.InitInflate() != Z_OK) return {};
  z.stream().next_in = const_cast<Bytef*>(b + kZfHeaderSize);
  z.stream().avail_in = packed;
  z.stream().next_out = data.get();
  z.stream().avail_out = unpacked + 1;
  uint32_t made = 0;
  int code = z.Run(Z_FINISH, &made);
  // A damaged or cut stream, or one whose length is not the one it claims.
  if (code != Z_STREAM_END || made != unpacked) return {};
  return {std::move(data), made, z.stream().avail_in == 0};
}

}  // namespace

std::unique_ptr<uint8_t[]> DecompressZF(const void* block, uint32_t blockSize, uint32_t* sizeOut,
                                        uint32_t mostBytes) {
  Inflated in = InflateZF(block, blockSize, mostBytes);
  // A refused block leaves size 0 and data null, while a valid empty block gives size 0 with data
  // that is not null.
  if (sizeOut) *sizeOut = in.size;
  return std::move(in.data);
}

std::unique_ptr<uint8_t[]> CompressZFChecked(int level, const void* bytes, uint32_t count, uint32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> block = CompressZF(level, bytes, count, &size);
  if (!block || size > UINT32_MAX - kZfTrailerSize) return nullptr;
  std::unique_ptr<uint8_t[]> checked(new (std::nothrow) uint8_t[size_t(size) + kZfTrailerSize]);
  if (!checked) return nullptr;
  std::memcpy(checked.get(), block.get(), size);
  // The CRC covers the unpacked bytes, and the header's packed size stays as it was, so
  // DecompressZF can read this block as well.
  WriteCrc32Trailer(checked.get() + size, bytes, count);
  if (sizeOut) *sizeOut = size + kZfTrailerSize;
  return checked;
}

ZfUnpacked DecompressZFChecked(const void* block, uint32_t blockSize, uint32_t mostBytes) {
  ZfUnpacked out;
  Inflated in = InflateZF(block, blockSize, mostBytes);
  if (!in.data || !in.tookAllPacked) return out;
  const auto* b = static_cast<const uint8_t*>(block);
  // InflateZF has checked the packed size against blockSize, so neither this sum nor the
  // subtraction below can wrap.
  const uint32_t end = kZfHeaderSize + ReadLe32(b + 8);
  switch (CheckCrc32Trailer(in.data.get(), in.size, b + end, blockSize - end)) {
    case Crc32Trailer::kGood:
      out.check = ZfCheck::kGood;
      break;
    case Crc32Trailer::kNone:
      out.check = ZfCheck::kNoTrailer;
      break;
    case Crc32Trailer::kCut:
      out.check = ZfCheck::kTrailerCut;
      // Returning early leaves data null and size 0, although the block itself did unpack.
      return out;
    case Crc32Trailer::kMismatch:
      out.check = ZfCheck::kTrailerMismatch;
      return out;
  }
  out.data = std::move(in.data);
  out.size = in.size;
  return out;
}
