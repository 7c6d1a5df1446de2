// Tagged-value parse and write in MB/s; the parse beside its anchor, the same
// tree built by hand, both timed in each iteration (the ratio is the figure).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "foundation/deserialize.h"
#include "foundation/serialize.h"

namespace {

namespace ser = kestrin::serialize;

// A record-like tree: many objects of named integers and strings, as stage
// files and the battle record are.
void WriteTree(ser::writer_t& w) {
  w.put_tag(9);
  for (int unit = 0; unit < 20000; ++unit) {
    std::string name = "unit" + std::to_string(unit);
    ser::container_t u = w.put_object(name.c_str());
    u.put_int("hp", unit * 13);
    u.put_int("mp", -unit);
    u.put_uint("flags", 0x80000000u | static_cast<uint32_t>(unit));
    u.put_string("name", 4);
    u.put_string(name.data(), name.size());
    ser::container_t items = u.put_array("items");
    for (int i = 0; i < 8; ++i) items.put_int(i * 1000 + unit % 100);
  }
}

std::vector<uint8_t> Buffer(bool keys) {
  ser::writer_t w(keys);
  WriteTree(w);
  std::vector<uint8_t> out;
  w.take_buffer(out);
  return out;
}

// The anchor: the same tree built by hand from the values themselves, into the same node types (a root
// object holding an object of five members per unit, its items an array of eight leaves), with nothing to
// decode. A parse that does more than build its nodes (a member looked up anew for each insertion, bytes
// copied twice) shows as a growing ratio; a memory copy of the bytes could not show it.
size_t BuildTreeByHand() {
  namespace des = kestrin::deserialize;
  static const uint8_t kLeaf[] = {0x01, 0x00};
  const des::key_table_ptr keys = std::make_shared<des::key_table_t>();
  auto leaf = [&] { return des::value_t::make_leaf(kLeaf, kLeaf + sizeof kLeaf, keys); };
  des::value_t root = des::value_t::make_object(keys);
  des::object_t& units = *root.as_object_or_null();
  for (int unit = 0; unit < 20000; ++unit) {
    std::string name = "unit" + std::to_string(unit);
    des::value_t u = des::value_t::make_object(keys);
    des::object_t& members = *u.as_object_or_null();
    members.emplace("hp", leaf());
    members.emplace("mp", leaf());
    members.emplace("flags", leaf());
    members.emplace("name", leaf());
    des::value_t items = des::value_t::make_array(keys);
    for (int i = 0; i < 8; ++i) items.as_array_or_null()->push_back(leaf());
    members.emplace("items", std::move(items));
    units.emplace(std::move(name), std::move(u));
  }
  benchmark::DoNotOptimize(units.size());
  return units.size();
}

void BM_TaggedParse(benchmark::State& state) {
  std::vector<uint8_t> bytes = Buffer(state.range(0) != 0);
  auto parse = [&] {
    const uint8_t* cursor = bytes.data();
    auto root = kestrin::deserialize::parse(cursor, bytes.data() + bytes.size(), state.range(0) == 2);
    benchmark::DoNotOptimize(root.as_object_or_null());
  };
  auto anchor = [&] { benchmark::DoNotOptimize(BuildTreeByHand()); };
  bench::WarmUp([&] {
    parse();
    anchor();
  });
  bench::stretch_clock_t parsed, built;
  for (auto _ : state) {
    parsed.Time(parse);
    built.Time(anchor);
  }
  parsed.Report(state, "parse");
  built.Report(state, "tree_by_hand");
  state.counters["ratio_to_tree_by_hand"] = parsed.wall() / built.wall();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_TaggedWrite(benchmark::State& state) {
  size_t size = Buffer(state.range(0) != 0).size();
  for (auto _ : state) {
    ser::writer_t w(state.range(0) != 0);
    WriteTree(w);
    std::vector<uint8_t> out;
    w.take_buffer(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

// 0: no key table, 1: key table, 2: key table and lower-cased names.
BENCHMARK(BM_TaggedParse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaggedWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
