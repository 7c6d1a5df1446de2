/*
 * Checks the random generator, the CRC-32 functions and the timer. The CRC is held against three
 * independent sources: zlib, published check values and a bit-at-a-time loop written out here. The
 * generator is compared with known states and outputs, so a change to its shifts or to the order
 * of its state words shows at once. The timer is only asked not to run backwards.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Crc32.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"

namespace {

TEST(Random, XorshiftStepFromAFixedState) {
  Random r;
  r.x = 1;
  // The mix of x is t = 1 ^ (1 << 11) = 2049, and the new w is t ^ (t >> 8) = 2049 ^ 8 = 2057, as
  // the old w is 0. The other words move down one place, so z takes the old w.
  EXPECT_EQ(r.Next(), 2057u);
  EXPECT_EQ(r.x, 0u);
  EXPECT_EQ(r.y, 0u);
  EXPECT_EQ(r.z, 2057u - 2057u + 0u);
  EXPECT_EQ(r.w, 2057u);
  // The reference sequence of xorshift128 from its published seed.
  Random ref{123456789u, 362436069u, 521288629u, 88675123u};
  const uint32_t expected[] = {3701687786u, 458299110u, 2500872618u, 3633119408u, 516391518u};
  for (uint32_t e : expected) EXPECT_EQ(ref.Next(), e);
}

TEST(Random, DoublesStayBelowOneAndUseTwoSteps) {
  Random r{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  Random copy = r;
  double d = r.NextDouble();
  // NextDouble must take two steps of the generator; the copy makes them by hand and has to arrive
  // at the same w.
  copy.Next();
  copy.Next();
  EXPECT_EQ(r.w, copy.w);
  EXPECT_LT(d * std::ldexp(1.0, -53), 1.0);
  EXPECT_EQ(d, std::floor(d));
  double maxNext = 0, maxGlobal = 0;
  for (int i = 0; i < 100000; ++i) {
    maxNext = std::max(maxNext, r.NextDouble());
    maxGlobal = std::max(maxGlobal, RandomDouble());
  }
  // The results are not scaled to one: NextDouble stays below 2^53, RandomDouble below 2^52.
  EXPECT_LT(maxNext, std::ldexp(1.0, 53));
  EXPECT_LT(maxGlobal, std::ldexp(1.0, 52));
  EXPECT_GT(maxNext, std::ldexp(1.0, 52));  // the full 53 bits are used
}

TEST(Random, TwoSeedingsDiffer) {
  Random a, b;
  a.Seed();
  b.Seed();
  // One differing word out of four is enough.
  EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
}

TEST(Crc32, MatchesZlib) {
  std::vector<unsigned char> record(200);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i * 7 + 3);
  EXPECT_EQ(Crc32(record.data(), 124), crc32(0L, record.data(), 124));
  EXPECT_EQ(Crc32(record.data(), record.size()), crc32(0L, record.data(), static_cast<uInt>(record.size())));
}

// The record check is the standard CRC-32 of exactly the first 124 bytes: a
// change there shows, one behind them does not.
TEST(Crc32, TheRecordCheckCoversTheFirst124BytesOnly) {
  const std::vector<unsigned char> zeros(200, 0);
  const uint32_t ofZeros = Crc32OfRecord(zeros.data());
  EXPECT_EQ(ofZeros, crc32(0L, zeros.data(), 124));
  EXPECT_EQ(ofZeros, 0x15D70E0Cu);
  struct Case {
    size_t at;
    bool shows;
  };
  // With 124 bytes covered, 123 is the last index that counts and 124 the first that does not. A
  // CRC-32 catches every change confined to one byte, so the covered cases cannot be missed by
  // chance.
  const Case cases[] = {{0, true}, {123, true}, {124, false}, {199, false}};
  for (const Case& c : cases) {
    std::vector<unsigned char> record = zeros;
    record[c.at] = 0xFF;
    EXPECT_EQ(Crc32OfRecord(record.data()) != ofZeros, c.shows) << "byte " << c.at;
  }
}

// The check values of the ISO 3309 polynomial, and a long range against the
// bit-at-a-time definition.
TEST(Crc32, KnownValuesAndTheBitwiseDefinition) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {{"", 0x00000000u},
                        {"a", 0xE8B7BE43u},
                        {"abc", 0x352441C2u},
                        {"123456789", 0xCBF43926u},
                        {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const Case& c : cases) EXPECT_EQ(Crc32(c.text, std::strlen(c.text)), c.crc) << c.text;

  auto bitwise = [](const std::vector<unsigned char>& v) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : v) {
      c ^= b;
      // The reflected form: the low bit goes out first and, when it is set, the polynomial is
      // mixed in.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
    }
    return c ^ 0xFFFFFFFFu;
  };
  std::vector<unsigned char> bytes(100003);
  // i * 131 alone repeats every 256 bytes; the added i >> 9 shifts the pattern from one 512-byte
  // stretch to the next.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
  EXPECT_EQ(Crc32(bytes.data(), bytes.size()), bitwise(bytes));
  for (size_t n : {size_t(1), size_t(7), size_t(124), size_t(4099)}) {
    std::vector<unsigned char> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(Crc32(head.data(), n), bitwise(head)) << n;
  }
}

// Bytes followed by their CRC-32: what follows them read as nothing, a cut or overlong trailer, a trailer
// that disagrees, or the check itself, written little-endian.
TEST(Crc32, TheTrailerBehindBytesIsNoneCutMismatchOrGood) {
  const std::string body = "123456789";
  // WriteCrc32Trailer writes in place, so room for the trailer is made first.
  std::string checked = body + std::string(kCrc32TrailerBytes, '\0');
  WriteCrc32Trailer(checked.data() + body.size(), body.data(), body.size());
  EXPECT_EQ(checked.substr(body.size()), std::string("\x26\x39\xF4\xCB", 4)) << "0xCBF43926, low byte first";
  std::string flipped = checked;
  flipped[2] ^= 0x01;
  std::string wrongTrailer = checked;
  wrongTrailer.back() ^= 0x80;
  struct Case {
    const char* name;
    std::string file;
    Crc32Trailer expected;
  };
  const Case cases[] = {
      {"the check", checked, Crc32Trailer::kGood},
      {"nothing behind", body, Crc32Trailer::kNone},
      {"cut by one byte", checked.substr(0, checked.size() - 1), Crc32Trailer::kCut},
      {"one byte of it", checked.substr(0, body.size() + 1), Crc32Trailer::kCut},
      {"a byte behind it", checked + "x", Crc32Trailer::kCut},
      {"a changed byte", flipped, Crc32Trailer::kMismatch},
      {"a changed check", wrongTrailer, Crc32Trailer::kMismatch},
  };
  for (const Case& c : cases) {
    // The count behind the body decides first: 0 is none, 4 is compared, and 1, 3 or 5 is cut.
    const size_t behind = c.file.size() - body.size();
    EXPECT_EQ(CheckCrc32Trailer(c.file.data(), body.size(), c.file.data() + body.size(), behind), c.expected)
        << c.name;
  }
  // The check may stand apart from the bytes it covers (a packed block's trailer checks what it unpacks to).
  EXPECT_EQ(CheckCrc32Trailer(body.data(), body.size(), checked.data() + body.size(), kCrc32TrailerBytes),
            Crc32Trailer::kGood);
}

TEST(Timer, NeverGoesBack) {
  double last = TimerSeconds();
  for (int i = 0; i < 10000; ++i) {
    double t = TimerSeconds();
    // Two reads may fall on the same tick, so equal times pass.
    EXPECT_GE(t, last);
    last = t;
  }
}

}  // namespace
