#include "battle/system/map_table.h"

#include <gtest/gtest.h>

#include "foundation/Random.h"
#include "tests/testkit/BtlMapWriter.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace testkit;
using kestrin::battle::btl_map_table_t;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(BtlMapTable, BlocksOwnTheRowsUpToTheNextBlock) {
  std::string bytes = MakeBtlMap({MapBlock(3, "m03"), GridRow("x "), BtlMapRecord{9, {}, "odd"}, OriginRow(1, 2, 3),
                                  MapBlock(4, "m04"), StageBlock(7), GridRow("ww"), MapBlock(3, "second")});
  btl_map_table_t table(Bytes(bytes));
  ASSERT_EQ(table.size(), 8u);

  EXPECT_EQ(table.map_name(3), "m03");  // the first block of a number wins
  EXPECT_EQ(table.map_name(5), std::nullopt);
  auto rows = table.map_rows(3);
  ASSERT_EQ(rows.size(), 3u);  // a row of an unknown type stays in the range
  EXPECT_EQ(rows[0].text, "x ");
  EXPECT_EQ(rows[1].type, 9);
  EXPECT_TRUE(table.map_rows(4).empty());  // followed at once by a stage block
  EXPECT_TRUE(table.map_rows(5).empty());
  ASSERT_EQ(table.stage_rows(7).size(), 1u);
  EXPECT_EQ(table.stage_rows(7)[0].text, "ww");
  EXPECT_TRUE(table.stage_rows(3).empty());  // stage numbers are looked up among stage blocks only

  auto origin = table.map_origin(3);
  EXPECT_EQ(origin, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(table.map_origin(4), (std::array<float, 3>{0, 0, 0}));
}

TEST(BtlMapTable, OneEntryCachesComputeEachRangeOnceUntilAnotherMapIsAsked) {
  std::string bytes = MakeBtlMap({MapBlock(1, "a"), GridRow(" "), MapBlock(2, "b"), GridRow("x")});
  btl_map_table_t table(Bytes(bytes));
  ASSERT_TRUE(table.map_name(1));
  table.map_rows(1);
  table.map_rows(1);
  table.map_origin(1);
  EXPECT_EQ(table.ranges_computed(), 1u);
  table.map_rows(2);
  EXPECT_EQ(table.map_rows(1).size(), 1u);
  EXPECT_EQ(table.ranges_computed(), 3u);  // A, B, then A again
}

TEST(BtlMapTable, DamagedPayloadsNeverReadPastARecord) {
  // 130 bytes: two records, the last two bytes ignored.
  std::string bytes = MakeBtlMap({MapBlock(1, "a"), GridRow(std::string(44, 'w'))}) + "zz";
  ASSERT_EQ(bytes.size(), 130u);
  btl_map_table_t table(Bytes(bytes));
  ASSERT_EQ(table.size(), 2u);
  // A text filling all 44 bytes has no NUL: it ends with its field.
  EXPECT_EQ(table.map_rows(1)[0].text, std::string(44, 'w'));

  btl_map_table_t shortTable(Bytes(bytes.substr(0, 63)));
  EXPECT_EQ(shortTable.size(), 0u);
  EXPECT_EQ(shortTable.map_name(1), std::nullopt);
  EXPECT_TRUE(shortTable.stage_rows(1).empty());

  btl_map_table_t empty(std::span<const uint8_t>{});
  EXPECT_TRUE(empty.map_rows(0).empty());
}

TEST(BtlMapTable, ProgramTableLoadsTheDataFileOnce) {
  kestrin::battle::reset_btl_map_table(std::nullopt);
  WriteBytes(ProgramFolder() / "data" / "btlMap.dat", MakeFld0(MakeBtlMap({MapBlock(6, "m06"), GridRow(" x")})));
  EXPECT_EQ(kestrin::battle::btl_map_name(6), "m06");
  std::filesystem::remove(ProgramFolder() / "data" / "btlMap.dat");
  EXPECT_EQ(kestrin::battle::btl_map_rows(6).size(), 1u);  // kept; the file is not read again
  kestrin::battle::reset_btl_map_table(std::nullopt);
  EXPECT_EQ(kestrin::battle::btl_map_name(6), std::nullopt);  // a missing file gives an empty table
  kestrin::battle::reset_btl_map_table(std::nullopt);
}

}  // namespace

namespace {

// Arbitrary bytes as a table: every lookup stays inside the records.
TEST(BtlMapTable, ArbitraryBytesDecodeWithoutReadingPastThem) {
  Random gen{3, 1, 4, 1};
  for (int round = 0; round < 200; ++round) {
    std::string bytes(gen.Next() % 700, '\0');
    for (char& c : bytes) c = static_cast<char>(gen.Next() % 8 == 0 ? gen.Next() % 6 : gen.Next());
    btl_map_table_t table(Bytes(bytes));
    EXPECT_EQ(table.size(), bytes.size() / 64);
    for (int32_t n = 0; n < 6; ++n) {
      table.map_name(n);
      for (const auto& r : table.map_rows(n)) EXPECT_LE(r.text.size(), 44u);
      table.stage_rows(n);
      table.map_origin(n);
    }
  }
}

}  // namespace
