// The engine's tables: "btlSkin" records, the "btlSkin2.dat" motion tables
// driving a skin's motion look-ups, and "btlVoice" records. The first byte
// chooses the reader.
#include <cmath>
#include <memory>
#include <string>

#include "engine/Skin.h"
#include "engine/SkinTable.h"
#include "engine/SoundCache.h"
#include "foundation/deserialize.h"

namespace {

const kestrin::deserialize::object_t* Section(const kestrin::deserialize::value_t& root, const char* key,
                                              const std::string& name) {
  const kestrin::deserialize::object_t* top = root.as_object_or_null();
  if (!top) return nullptr;
  auto section = top->find(key);
  if (section == top->end()) return nullptr;
  const kestrin::deserialize::object_t* members = section->second.as_object_or_null();
  if (!members) return nullptr;
  auto own = members->find(name);
  return own == members->end() ? nullptr : own->second.as_object_or_null();
}

// The skin table as a skin of name "a" reads it, then the motion look-ups for
// the motion names the table itself holds and for the text after it.
void SkinTable(const uint8_t* data, size_t size) {
  const uint8_t* cursor = data;
  kestrin::deserialize::value_t root = kestrin::deserialize::parse(cursor, data + size, true);
  auto skin = std::make_shared<kestrin::null_skin_t>();
  skin->motion_table = Section(root, kestrin::kMotionSection, "a");
  skin->timing_table = Section(root, kestrin::kTimingSection, "a");
  skin->length_table = Section(root, kestrin::kLengthSection, "a");
  if (skin->motion_table) {
    auto pull = skin->motion_table->find(kestrin::kShortMember);
    if (pull != skin->motion_table->end() && kestrin::is_number(pull->second))
      skin->short_value = float(pull->second.to_double());
  }
  std::string tail(reinterpret_cast<const char*>(cursor), size_t(data + size - cursor));
  std::vector<std::string> names{tail, "wait", "#attack", "@walk", "[2]hit", "[]x"};
  if (skin->motion_table)
    for (const auto& [name, value] : *skin->motion_table) names.push_back(name);
  for (const std::string& name : names) {
    kestrin::resolved_motion_t motion = skin->resolve_motion(name);
    skin->motion_timings(motion.request.name);
    skin->motion_length(motion.request.name);
    for (const auto& step : motion.sequence) {
      skin->motion_timings(step.name);
      skin->motion_length(step.name);
    }
  }
  // A played sequence runs its steps through the tables too.
  if (!names.empty() && skin->play(0, names.back(), [](kestrin::skin_t&, double, kestrin::skin_t::stop_state) {}))
    for (int i = 0; i < 8; ++i) skin->advance(0.25);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: {
      auto records = kestrin::read_btl_skin_records(data + 1, size - 1);
      kestrin::sort_btl_skin_records(records);
      break;
    }
    case 1:
      SkinTable(data + 1, size - 1);
      break;
    default:
      kestrin::sound::parse_voice_records(data + 1, size - 1);
      break;
  }
  return 0;
}
