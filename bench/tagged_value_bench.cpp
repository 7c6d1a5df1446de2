// Tagged-value parse and write in MB/s, beside a memcpy of the same bytes in
// the same run as the anchor.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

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

void BM_TaggedParse(benchmark::State& state) {
  std::vector<uint8_t> bytes = Buffer(state.range(0) != 0);
  for (auto _ : state) {
    const uint8_t* cursor = bytes.data();
    auto root = kestrin::deserialize::parse(cursor, bytes.data() + bytes.size(), state.range(0) == 2);
    benchmark::DoNotOptimize(root.as_object_or_null());
  }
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

void BM_MemcpyAnchor(benchmark::State& state) {
  std::vector<uint8_t> bytes = Buffer(true);
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

// 0: no key table, 1: key table, 2: key table and lower-cased names.
BENCHMARK(BM_TaggedParse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaggedWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyAnchor)->Unit(benchmark::kMillisecond);
