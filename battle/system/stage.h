#pragma once
// The stage of one battle: typed commands read from a stage file (an array
// of command arrays in the tagged value format), grouped into the root list
// and the turn, script, life and spot blocks that the battle runs later.

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "battle/system/element.h"
#include "battle/system/grid.h"

namespace kestrin::battle {

/// Start values of a pop-ratio command, taken from the battle tunables.
struct popupinf_t {
  float ratio_a = 0.0f;
  float ratio_b = 0.0f;
  int32_t min = 1;
  int32_t max = 1;
  int32_t extra = 0;
};

/// Puppet scales of one id.
struct pupinf_t {
  int32_t id = 0;
  float scale_a = 1.0f;
  float scale_b = 1.0f;
};

/// Blocks of one kind in the order of their first appearance. Equal blocks
/// (by Eq) share one command list; a block can be erased once it has run.
template <typename Block, typename Hash, typename Eq, typename List>
class block_list_t {
 public:
  /// A block and its commands.
  struct entry_t {
    std::shared_ptr<Block> block;
    List commands;
  };
  using iterator = typename std::list<entry_t>::iterator;
  using const_iterator = typename std::list<entry_t>::const_iterator;

  /// The command list of the block, or of the equal block filed before it.
  List& file(std::shared_ptr<Block> block) {
    auto found = index_.find(block);
    if (found != index_.end()) return found->second->commands;
    entries_.push_back({block, List{}});
    index_.emplace(std::move(block), std::prev(entries_.end()));
    return entries_.back().commands;
  }
  /// The entry of the block (or of an equal one), or end().
  iterator find(const std::shared_ptr<Block>& block) {
    auto found = index_.find(block);
    return found == index_.end() ? entries_.end() : found->second;
  }
  /// Erases an entry; the entries after it keep their order. Returns the next one.
  iterator erase(iterator at) {
    index_.erase(at->block);
    return entries_.erase(at);
  }
  /// Erases the block's entry (or an equal one's); false when none is filed.
  bool erase(const std::shared_ptr<Block>& block) {
    auto at = find(block);
    if (at == entries_.end()) return false;
    erase(at);
    return true;
  }
  void clear() {
    index_.clear();
    entries_.clear();
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::list<entry_t> entries_;
  std::unordered_map<std::shared_ptr<Block>, iterator, Hash, Eq> index_;
};

class stage_t {
 public:
  /// Part value meaning "not given" in a rectangle element.
  static constexpr int32_t rect_unset = static_cast<int32_t>(0x80000001u);
  /// The id that id lists leave out.
  static constexpr int32_t id_list_skip = static_cast<int32_t>(0x80000064u);

  /// A normalised half-open rectangle of cells.
  struct rect_t {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;

    /// width x height, computed without overflow.
    uint64_t area() const;
    friend bool operator==(const rect_t&, const rect_t&) = default;
  };

  /// Units chosen by a group-mask word (mode not 0) or by ids (mode 0).
  struct target_filter_t {
    int32_t filter_mode = 0;
    std::vector<int32_t> ids;
    friend bool operator==(const target_filter_t&, const target_filter_t&) = default;
  };

  /// Base of every command.
  struct command_t {
    explicit command_t(int32_t c) : code(c) {}
    virtual ~command_t() = default;
    int32_t code;
  };
  using command_ptr = std::shared_ptr<command_t>;
  using command_list_t = std::vector<command_ptr>;

  // ---- block commands ----
  struct base_block_t : command_t {
    using command_t::command_t;
  };
  struct turn_block_t : base_block_t {
    explicit turn_block_t(element_cursor_t& c);
    int32_t turn = 1;
    int32_t side = 1;  ///< 0 the player side, 1 the computer side
  };
  struct script_block_t : base_block_t {
    explicit script_block_t(element_cursor_t& c);
    int32_t key = 0x7fffffff;
  };
  struct life_block_t : base_block_t {
    explicit life_block_t(element_cursor_t& c);
    float threshold = 0.0f;
    target_filter_t target;
  };
  struct spot_block_t : base_block_t {
    explicit spot_block_t(element_cursor_t& c);
    target_filter_t target;
    std::vector<rect_t> area;
  };

  // ---- rule commands ----
  struct field_t : command_t {
    explicit field_t(element_cursor_t& c);
    int32_t map = 0;
    uint32_t level = 1;
    float camera[3];  ///< yaw, pitch, distance; NaN keeps the map's own
  };
  struct at_end_t : command_t {
    explicit at_end_t(element_cursor_t& c);
    std::vector<int32_t> conditions_a;
    std::vector<int32_t> conditions_b;
    int32_t turns = 0;
  };
  struct drop_t : command_t {
    explicit drop_t(element_cursor_t& c);
    int32_t value = 0;
    int32_t slots[4] = {0, 0, 0, 0};
  };
  struct retire_t : command_t {
    explicit retire_t(element_cursor_t&) : command_t(103) {}
  };
  struct once_bounty_t : command_t {
    explicit once_bounty_t(element_cursor_t& c);
    std::vector<int32_t> ids;
  };
  struct unrapable_t : command_t {
    explicit unrapable_t(element_cursor_t&) : command_t(105) {}
  };

  // ---- unit commands ----
  struct base_unit_t : command_t {
    base_unit_t(int32_t code, element_cursor_t& c);
    int32_t race = 0;
    int32_t extra_a = 0;
    int32_t flags = 0;
    field::grid_2 cell{-1, -1};  ///< (-1, -1): no fixed cell
    int32_t extra_b = 0;
  };
  struct player_t : base_unit_t {
    explicit player_t(element_cursor_t& c) : base_unit_t(200, c) {}
    int32_t level = 0;  ///< never read: the id of a unit data to take, 0 none
  };
  struct base_npc_t : base_unit_t {
    base_npc_t(int32_t code, element_cursor_t& c);
    int32_t level = 1;
    int32_t extra_c = 2;
  };
  struct unit_t : base_npc_t {
    explicit unit_t(element_cursor_t& c) : base_npc_t(201, c) {}
  };
  struct popup_t : base_npc_t {
    explicit popup_t(element_cursor_t& c) : base_npc_t(202, c) {}
  };
  struct minion_t : base_npc_t {
    explicit minion_t(element_cursor_t& c);
    int32_t key = 0;
  };
  struct flaccidity_t : command_t {
    explicit flaccidity_t(element_cursor_t& c);
    std::vector<int32_t> ids;
  };
  struct pop_add_lv_t : command_t {
    explicit pop_add_lv_t(element_cursor_t& c);
    int32_t add_level = 0;
    float factor = 1.0f;
  };
  struct price_unit_t : command_t {
    explicit price_unit_t(element_cursor_t& c);
    std::vector<int32_t> ids;
  };
  struct pop_ratio_t : command_t, popupinf_t {
    explicit pop_ratio_t(element_cursor_t& c);
  };
  struct pup_info_t : command_t, pupinf_t {
    explicit pup_info_t(element_cursor_t& c);
  };
  struct sage_t : command_t {
    explicit sage_t(element_cursor_t& c);
    std::vector<int32_t> ids;
  };

  // ---- spot commands ----
  struct hotspot_t : command_t {
    explicit hotspot_t(element_cursor_t& c);
    int32_t group = -1;
    uint32_t value = 0;
    std::vector<rect_t> area;
  };
  struct triggerspot_t : command_t {
    triggerspot_t(int32_t code, element_cursor_t& c);
    std::vector<rect_t> area;
  };
  /// Marks the spots that hide a trap.
  struct trapspot_t {};
  struct escapespot_t : triggerspot_t {
    explicit escapespot_t(element_cursor_t& c) : triggerspot_t(251, c) {}
  };
  struct damagespot_t : triggerspot_t, trapspot_t {
    explicit damagespot_t(element_cursor_t& c) : triggerspot_t(252, c) {}
  };
  struct conditionspot_t : triggerspot_t, trapspot_t {
    explicit conditionspot_t(element_cursor_t& c);
    int32_t condition = 0;
  };
  struct toughspot_t : triggerspot_t {
    explicit toughspot_t(element_cursor_t& c) : triggerspot_t(254, c) {}
  };

  // ---- AI and script commands ----
  struct base_ai_t : command_t {
    base_ai_t(int32_t code, element_cursor_t& c);
    target_filter_t target;
  };
  struct enable_ai_t : base_ai_t {
    explicit enable_ai_t(element_cursor_t& c);
    bool enable = true;
  };
  struct set_option_t : base_ai_t {
    explicit set_option_t(element_cursor_t& c);
    int32_t option = 0;
    bool value = true;
  };
  struct low_life_callback_t : command_t {
    explicit low_life_callback_t(element_cursor_t& c);
    int32_t key = 0;
    float threshold = -std::numeric_limits<float>::max();
  };

  // ---- element forms ----
  /// A nested array of ints without non-numbers and 0.
  static std::vector<int32_t> read_int_list(const value_t* v);
  /// A nested array of ints without non-numbers and 0x80000064.
  static std::vector<int32_t> read_id_list(const value_t* v);
  /// Mode, then an id array read only for mode < 1 (consumed either way).
  static target_filter_t read_target_filter(element_cursor_t& c);
  /// A nested array of rectangles, normalised; all-unset ones left out.
  static std::vector<rect_t> read_area(const value_t* v);
  /// A raw rectangle as stored: min, min, max + 1, max + 1 (saturating).
  static rect_t normalise(const raw_rect_t& r);

  /// The lists the execution side puts in place of the end rules' defaults.
  static const std::vector<int32_t>& default_conditions_a();
  static const std::vector<int32_t>& default_conditions_b();

  // ---- the stage ----
  struct life_key_hash {
    size_t operator()(const std::shared_ptr<life_block_t>& b) const;
  };
  struct life_key_eq {
    bool operator()(const std::shared_ptr<life_block_t>& a, const std::shared_ptr<life_block_t>& b) const;
  };
  struct spot_key_hash {
    size_t operator()(const std::shared_ptr<spot_block_t>& b) const;
  };
  struct spot_key_eq {
    bool operator()(const std::shared_ptr<spot_block_t>& a, const std::shared_ptr<spot_block_t>& b) const;
  };

  command_list_t root;
  std::map<int32_t, std::map<int32_t, command_list_t>> turn_blocks;
  std::map<int32_t, command_list_t> script_blocks;
  /// Life and spot blocks in file order, equal blocks sharing one list.
  block_list_t<life_block_t, life_key_hash, life_key_eq, command_list_t> life_blocks;
  block_list_t<spot_block_t, spot_key_hash, spot_key_eq, command_list_t> spot_blocks;

  /// Moves the turn list of (turn, side) out, leaving an empty list, so a
  /// turn block runs once.
  command_list_t take_turn_commands(int32_t turn, int32_t side);

  /// The per-element handler: holds the stage, its number and the list
  /// that commands go to.
  class add_element {
   public:
    add_element(stage_t& stage, int32_t stage_number)
        : stage_(stage), number_(stage_number), current_(&stage.root) {}
    void operator()(const value_t& element);

   private:
    stage_t& stage_;
    int32_t number_;
    command_list_t* current_;
  };

  /// Reads a stage-format buffer and hands each root element to the
  /// callback; false after one log line naming the file when the buffer is
  /// not a stage.
  static bool load_bytes(const uint8_t* bytes, size_t size, const std::function<void(const value_t&)>& callback,
                         const char* name = "");
  /// Reads the stage-format data file of the name ("data\<name>.dat") loose or packed.
  static bool load(const char* name, const std::function<void(const value_t&)>& callback);

  /// Reads "btlS%04d": with the variant flag stage + 1000 first (out flag
  /// 0), else the stage itself (out flag 1).
  static bool read_stage_file(stage_t& stage, int32_t stage_number, bool variant,
                              int32_t* out_flag = nullptr);
};

}  // namespace kestrin::battle
