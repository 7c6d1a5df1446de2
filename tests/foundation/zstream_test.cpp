/*
 * Checks the ZF block functions and the ZStream class over zlib. A block is a 12-byte header with
 * the unpacked size at offset 4 and the packed size at offset 8, then raw deflate data, then a
 * CRC-32 trailer if asked for. The block tests write through Zf or MakeZfBlock, damage the bytes
 * or the header, and read back through Unzf or DecompressZFChecked. The ZStream tests that unpack
 * or pack follow one order: an Init call, input with Drain in between, Run with Z_FINISH, and
 * Drain until nothing more comes.
 */
#include "foundation/ZStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/testkit/PackWriter.h"
#include "tests/testkit/ZfBlockWriter.h"

namespace {

std::string Sample(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // The + 1 gives seed 0 a state other than zero, which xorshift could never leave. The same
  // length and seed give the same text on every run.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Mostly text-like, so it compresses, with some noise.
    s[i] = (i % 5 == 0) ? static_cast<char>(x) : static_cast<char>('a' + (i / 3 + x % 3) % 26);
  }
  return s;
}

std::string Unzf(const std::string& block, uint32_t most, bool* ok) {
  // A value that must not survive: success sets the true size and failure sets 0.
  uint32_t size = 12345;
  auto data = DecompressZF(block.data(), static_cast<uint32_t>(block.size()), &size, most);
  *ok = data != nullptr;
  // The pointer tells success, not the size, since an empty block unpacks to 0 bytes and still
  // succeeds.
  if (!data) {
    EXPECT_EQ(size, 0u);
    return {};
  }
  return std::string(reinterpret_cast<char*>(data.get()), size);
}

/// A block of the data, with the check trailer behind it when asked.
std::string Zf(int level, const std::string& data, bool checked = false) {
  uint32_t size = 0;
  auto block = (checked ? CompressZFChecked : CompressZF)(level, data.data(), static_cast<uint32_t>(data.size()), &size);
  EXPECT_TRUE(block);
  // EXPECT_TRUE does not leave the function, so a null block is turned away before it is read.
  if (!block) return {};
  return std::string(reinterpret_cast<char*>(block.get()), size);
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v;
  // Copied because the offset need not be aligned. The bytes are taken in the machine's order,
  // which gives the stored value on a little-endian machine.
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST(ZfBlock, RoundTripsAtEveryLevelWithAValidHeader) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{65536}, size_t{300001}}) {
    std::string data = Sample(n, static_cast<unsigned>(n));
    for (int level : {6, -1, 0, 1, 9}) {
      std::string block = Zf(level, data);
      // Stops here on a short block, since the reads at 4 and 8 and the substr(12) need the whole
      // header.
      ASSERT_GE(block.size(), 12u);
      EXPECT_EQ(block.substr(0, 4), std::string("ZF\x01\x00", 4));
      EXPECT_EQ(Le32(block, 4), n);
      EXPECT_EQ(Le32(block, 8) + 12, block.size());
      bool ok = false;
      EXPECT_EQ(Unzf(block, UINT32_MAX, &ok), data) << n << " at level " << level;
      EXPECT_TRUE(ok);
      // The packed data is a plain raw deflate stream.
      bool inflated = false;
      EXPECT_EQ(testkit::RawInflate(block.substr(12), n, &inflated), data);
      EXPECT_TRUE(inflated);
    }
  }
}

TEST(ZfBlock, EmptyInputGivesTheEmptyRawStream) {
  std::string block = Zf(6, "");
  EXPECT_EQ(Le32(block, 4), 0u);
  // Packing nothing still yields a short deflate stream with its end mark, not zero bytes, and a
  // limit of 0 has to accept it.
  EXPECT_EQ(block.substr(12), testkit::RawDeflate("", 6));
  bool ok = false;
  EXPECT_EQ(Unzf(block, 0, &ok), "");
  EXPECT_TRUE(ok) << "an empty block is a success, not a failure";
}

TEST(ZfBlock, ForeignLettersStillUnpack) {
  testkit::ZfBlockFields fields;
  // The reader goes by the two sizes; signature and version may differ from what Zf writes.
  fields.signature = 0x1234;
  fields.version = 7;
  bool ok = false;
  EXPECT_EQ(Unzf(testkit::MakeZfBlock("hello hello hello", fields), 100, &ok), "hello hello hello");
  EXPECT_TRUE(ok);
}

TEST(ZfBlock, CutOrLyingBlocksFail) {
  std::string data = Sample(20000, 3);
  std::string good = testkit::MakeZfBlock(data);
  uint32_t packed = static_cast<uint32_t>(good.size() - 12);
  // Each block holds the same packed data with one header field made false; nullopt leaves a field
  // to the writer.
  auto lying = [&](std::optional<uint32_t> unpacked, std::optional<uint32_t> packedSize) {
    testkit::ZfBlockFields f;
    f.unpackedSize = unpacked;
    f.packedSize = packedSize;
    return testkit::MakeZfBlock(data, f);
  };
  std::string flipped = good;
  // The 12 skips the header, so the damage falls in the middle of the deflate data. Raw deflate
  // has no checksum, so the damage has to show in the decoding or in the length.
  flipped[12 + packed / 2] ^= 0x55;
  flipped[12 + packed / 2 + 1] ^= 0x3C;
  struct Case {
    const char* what;
    std::string block;
    uint32_t most;
  } cases[] = {
      {"cut in the header", good.substr(0, 7), UINT32_MAX},
      {"cut in the data", good.substr(0, 12 + packed / 2), UINT32_MAX},
      {"packed size says less", lying(std::nullopt, packed / 2), UINT32_MAX},
      {"packed size past the block", lying(std::nullopt, packed + 100), UINT32_MAX},
      {"unpacked size says more", lying(20001, std::nullopt), UINT32_MAX},
      {"unpacked size says less", lying(19999, std::nullopt), UINT32_MAX},
      {"unpacked size huge", lying(0xFFFFFFF0u, std::nullopt), UINT32_MAX},
      {"more than the caller accepts", good, 19999},
      {"damaged data", flipped, UINT32_MAX},
  };
  for (const Case& c : cases) {
    bool ok = true;
    Unzf(c.block, c.most, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
  uint32_t size = 7;
  EXPECT_EQ(DecompressZF(nullptr, 0, &size, 100), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(ZfBlock, TheCheckTrailerFollowsTheBlockAndPlainReadersIgnoreIt) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}}) {
    const std::string data = Sample(n, 11);
    const std::string checked = Zf(6, data, true);
    const std::string plain = Zf(6, data);
    // The block is the plain one unchanged; the CRC-32 of the data follows it.
    ASSERT_EQ(checked.size(), plain.size() + kZfTrailerSize);
    // The packed size in the header does not count the trailer, which is why a plain reader stops
    // in front of it.
    EXPECT_EQ(checked.substr(0, plain.size()), plain);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(n)));
    EXPECT_EQ(Le32(checked, plain.size()), crc);
    bool ok = false;
    EXPECT_EQ(Unzf(checked, UINT32_MAX, &ok), data);
    EXPECT_TRUE(ok);
  }
}

TEST(ZfBlock, ACheckedReadTellsEachKindOfDamage) {
  const std::string data = Sample(3000, 5);
  const std::string plain = Zf(-1, data);
  const std::string checked = Zf(-1, data, true);
  const uint32_t packed = Le32(plain, 8);
  // Stores v low byte first in a copy of the string: 2999 at offset 4 becomes B7 0B 00 00.
  auto with = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  std::string otherData = data;
  otherData[100] ^= 1;
  // A body that unpacks to the same length but other bytes, behind the first one's trailer.
  const std::string swapped = Zf(-1, otherData) + checked.substr(checked.size() - kZfTrailerSize);
  // The stream is judged before the trailer. A packed size one too large takes in a trailer byte,
  // and the verdict is kDoesNotUnpack, not kTrailerCut, because the stream has to end exactly
  // where the header says.
  struct Case {
    const char* what;
    std::string block;
    ZfCheck check;
  } cases[] = {
      {"checked", checked, ZfCheck::kGood},
      {"without a trailer", plain, ZfCheck::kNoTrailer},
      {"foreign letters", with(checked, 0, 0x01020304), ZfCheck::kGood},
      {"trailer changed", with(checked, checked.size() - 4, Le32(checked, checked.size() - 4) ^ 0x100),
       ZfCheck::kTrailerMismatch},
      {"another body behind the trailer", swapped, ZfCheck::kTrailerMismatch},
      {"trailer cut by one byte", checked.substr(0, checked.size() - 1), ZfCheck::kTrailerCut},
      {"trailer cut to one byte", checked.substr(0, plain.size() + 1), ZfCheck::kTrailerCut},
      {"a byte behind the trailer", checked + "x", ZfCheck::kTrailerCut},
      {"packed size takes in the trailer", with(checked, 8, packed + 4), ZfCheck::kDoesNotUnpack},
      {"packed size one more", with(checked, 8, packed + 1), ZfCheck::kDoesNotUnpack},
      {"packed size one less", with(checked, 8, packed - 1), ZfCheck::kDoesNotUnpack},
      {"unpacked size one less", with(checked, 4, 2999), ZfCheck::kDoesNotUnpack},
      {"cut in the stream", checked.substr(0, 12 + packed / 2), ZfCheck::kDoesNotUnpack},
      {"cut in the header", checked.substr(0, 11), ZfCheck::kDoesNotUnpack},
  };
  for (const Case& c : cases) {
    ZfUnpacked out = DecompressZFChecked(c.block.data(), static_cast<uint32_t>(c.block.size()), UINT32_MAX);
    EXPECT_EQ(out.check, c.check) << c.what;
    // Which verdicts count as ok is left open here; ok(), the pointer and the size only have to
    // agree.
    EXPECT_EQ(out.ok(), out.data != nullptr) << c.what;
    if (out.ok())
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data.get()), out.size), data) << c.what;
    else
      EXPECT_EQ(out.size, 0u) << c.what;
  }
  EXPECT_EQ(DecompressZFChecked(checked.data(), static_cast<uint32_t>(checked.size()), 2999).check,
            ZfCheck::kDoesNotUnpack);
  EXPECT_EQ(DecompressZFChecked(nullptr, 0, 100).check, ZfCheck::kDoesNotUnpack);
}

TEST(ZStreamTest, FeedAndDrainBeforeStartFail) {
  ZStream z;
  char buf[4];
  EXPECT_EQ(z.Feed("abc", 3), -1);
  EXPECT_STREQ(z.message(), "Call deflate/inflate first.");
  EXPECT_EQ(z.Drain(buf, sizeof buf), -1);
}

// A 64 KiB chunk whose output does not fit the internal buffer: the feed says
// so (-5) and keeps the rest; draining and feeding again gives every byte in order.
TEST(ZStreamTest, LeftoverInputIsKeptAndOutputComesInOrder) {
  std::string data(1 << 20, '\0');
  // Runs of 1000 equal letters pack so small that a large chunk unpacks to far more than the
  // 4096-byte buffer.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("abcdefgh"[(i / 1000) % 8]);
  std::string packed = testkit::RawDeflate(data, 6);
  for (uint32_t chunk : {65536u, 1000u, 7u}) {
    for (uint32_t drainSize : {65536u, 333u}) {
      ZStream z(4096);
      ASSERT_EQ(z.InitInflate(), Z_OK);
      std::string out;
      std::string buf(drainSize, '\0');
      bool sawLeftover = false;
      // Reads until Drain gives 0. Few such rounds happen for the large chunk, so Drain itself has
      // to go on unpacking kept input as it frees room, or 1 MiB could not pass through 4096
      // bytes.
      auto drainAll = [&] {
        for (;;) {
          int got = z.Drain(buf.data(), drainSize);
          ASSERT_GE(got, 0);
          if (got == 0) break;
          out.append(buf.data(), static_cast<size_t>(got));
        }
      };
      for (size_t at = 0; at < packed.size(); at += chunk) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, packed.size() - at));
        int code = z.Feed(packed.data() + at, n);
        ASSERT_TRUE(code == Z_OK || code == Z_STREAM_END || code == ZStream::kInputLeft) << code;
        if (code == ZStream::kInputLeft) {
          sawLeftover = true;
          EXPECT_GT(z.pendingInput(), 0u);
          drainAll();
        }
      }
      // The loop drains only after kInputLeft, so what the last feeds left in the buffer comes out
      // after this call.
      z.Run(Z_FINISH);
      drainAll();
      EXPECT_TRUE(z.finished());
      EXPECT_EQ(out.size(), data.size()) << chunk << "/" << drainSize;
      EXPECT_TRUE(out == data) << chunk << "/" << drainSize;
      if (chunk == 65536u) {
        EXPECT_TRUE(sawLeftover);
      }
    }
  }
}

TEST(ZStreamTest, InputSetOnTheRecordIsKeptWhenMoreIsFed) {
  std::string data = Sample(300000, 4);
  std::string packed = testkit::RawDeflate(data, 6);
  ZStream z(4096);
  ASSERT_EQ(z.InitInflate(), Z_OK);
  // The caller points the stream at its own bytes, which a later feed must
  // not take for the stream's buffer; the caller's copy is gone by then.
  size_t half = packed.size() / 2;
  // A heap string of its own, so that it can be freed while the stream is still at work.
  auto first = std::make_unique<std::string>(packed.substr(0, half));
  z.stream().next_in = reinterpret_cast<Bytef*>(first->data());
  z.stream().avail_in = static_cast<uInt>(first->size());
  ASSERT_EQ(z.Run(Z_NO_FLUSH), Z_OK);
  ASSERT_GT(z.pendingInput(), 0u);  // the 4 KiB output filled first
  std::string out;
  std::string buf(4096, '\0');
  auto drainAll = [&] {
    for (int got; (got = z.Drain(buf.data(), 4096)) > 0;) out.append(buf.data(), static_cast<size_t>(got));
  };
  int code = z.Feed(packed.data() + half, static_cast<uint32_t>(packed.size() - half));
  // Overwritten and then freed, so a stream that still pointed at these bytes would unpack
  // garbage. Feed has to take over the unread rest before it returns.
  std::memset(first->data(), 0xAA, first->size());
  first.reset();
  ASSERT_TRUE(code == Z_OK || code == ZStream::kInputLeft) << code;
  // The bound ends the loop if the stream stops making progress; about 74 rounds of 4096 bytes
  // cover the 300000.
  for (int i = 0; i < 10000 && !z.finished(); ++i) {
    drainAll();
    if (z.pendingInput() > 0) z.Feed(nullptr, 0);
    else z.Run(Z_FINISH);
  }
  drainAll();
  EXPECT_TRUE(z.finished());
  EXPECT_TRUE(out == data) << out.size();
}

TEST(ZStreamTest, DeflateInPiecesInflatesOutside) {
  std::string data = Sample(200000, 9);
  ZStream z;
  ASSERT_EQ(z.InitDeflate(6), Z_OK);
  std::string packed;
  std::string buf(5000, '\0');
  auto drainAll = [&] {
    for (int got; (got = z.Drain(buf.data(), 5000)) > 0;) packed.append(buf.data(), static_cast<size_t>(got));
  };
  for (size_t at = 0; at < data.size(); at += 30000) {
    z.Feed(data.data() + at, static_cast<uint32_t>(std::min<size_t>(30000, data.size() - at)));
    drainAll();
  }
  // Without Z_FINISH the deflate stream would lack its final block, and RawInflate could not reach
  // the end.
  z.Run(Z_FINISH);
  drainAll();
  EXPECT_TRUE(z.finished());
  bool ok = false;
  EXPECT_EQ(testkit::RawInflate(packed, data.size(), &ok), data);
  EXPECT_TRUE(ok);
}

}  // namespace
