// The HUD's order of drawer list entries by sort key.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "battle/system/overlay_hud.h"
#include "battle/system/unit_drawers.h"

namespace {

namespace kb = kestrin::battle;

std::shared_ptr<kestrin::virtual_t> Entry(float key, int label) {
  auto drawer = std::make_shared<kb::sortable_drawer_t>(kb::drawer_args_t{});
  drawer->sort_key = key;
  drawer->args.image = label;
  return std::make_shared<kb::keeper_t>(drawer);
}

int LabelOf(const std::shared_ptr<kestrin::virtual_t>& entry) {
  auto* keeper = dynamic_cast<kb::keeper_t*>(entry.get());
  kb::drawer_t* drawer = keeper ? keeper->hud_drawer() : nullptr;
  return drawer ? drawer->args.image : -1;
}

TEST(CompareSortKeys, GreaterKeysFirstAndOthersCountAsZero) {
  const auto plain = Entry(0.9f, 1), affinity = Entry(-0.7f, 2), centred = Entry(-1.9f, 3);
  EXPECT_TRUE(kb::compare_sort_keys(plain, affinity));
  EXPECT_FALSE(kb::compare_sort_keys(affinity, plain));
  EXPECT_TRUE(kb::compare_sort_keys(affinity, centred));
  EXPECT_FALSE(kb::compare_sort_keys(plain, plain)) << "equal keys are not ordered";

  // An empty entry, an entry without a drawer and a drawer that is not sortable count as 0.
  const std::shared_ptr<kestrin::virtual_t> empty;
  const auto bare = std::make_shared<kb::keeper_t>(nullptr);
  const auto unsorted = std::make_shared<kb::keeper_t>(std::make_shared<kb::drawer_t>(kb::drawer_args_t{}));
  for (const auto& zero :
       {empty, std::shared_ptr<kestrin::virtual_t>(bare), std::shared_ptr<kestrin::virtual_t>(unsorted)}) {
    EXPECT_TRUE(kb::compare_sort_keys(plain, zero));
    EXPECT_TRUE(kb::compare_sort_keys(zero, affinity));
    EXPECT_FALSE(kb::compare_sort_keys(zero, Entry(0.0f, 9)));
  }

  // The HUD's stable sort: an affinity mark after a plain mark, a centred text after both, equal
  // keys in their order.
  std::vector<std::shared_ptr<kestrin::virtual_t>> list{centred, Entry(0.5f, 4), affinity, Entry(0.5f, 5),
                                                        plain};
  std::stable_sort(list.begin(), list.end(), kb::compare_sort_keys);
  std::vector<int> labels;
  for (const auto& e : list) labels.push_back(LabelOf(e));
  EXPECT_EQ(labels, (std::vector<int>{1, 4, 5, 2, 3}));
}

}  // namespace
