// The message, banner, yes/no and result phases: the modal box and its keys,
// the modeless message handed to the message window in the frame it becomes
// top, the banners, the yes/no box's choices, sizes and shortcut keys, and
// the result pages built from the stored result list.
#include "battle/phase/message_phases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_record.h"
#include "battle/system/posting.h"
#include "menu/Menu2.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/battle/phase/InputFixture.h"

namespace {

using namespace phase_fixture;
namespace pi = kb::phase_input;

/// A banner drawer and message window that keep what they are asked to show.
class showing_drawer_t : public kb::drawer_t {
 public:
  using drawer_t::drawer_t;
  // Keeps the pair as text, so a banner of 1 in turn 7 reads back as "1/7" and a whole run of
  // banners can be compared as one list.
  void show_result(int32_t banner, int32_t turn) override {
    results.push_back(std::to_string(banner) + "/" + std::to_string(turn));
  }
  // Folds the whole request into one string: every line followed by a semicolon, the style, an
  // exclamation mark when emphasis is set, then the two time bounds. std::to_string prints a
  // double with six decimals, so a bound of 2 becomes "2.000000".
  void push_message(std::vector<kb::message_line_t> lines, int32_t style, bool emphasis, double minimum,
                    double maximum) override {
    std::string text;
    for (const kb::message_line_t& l : lines) text += l.text + ";";
    messages.push_back(text + std::to_string(style) + (emphasis ? "!" : "") + "@" + std::to_string(minimum) +
                       "-" + std::to_string(maximum));
  }
  std::vector<std::string> results;
  std::vector<std::string> messages;
};

// Copies the item texts in the menu's own order, so one comparison checks the number of items,
// their order and their wording.
std::vector<std::string> Texts(menu2::CMenu2& menu) {
  std::vector<std::string> out;
  for (auto it = menu.current_items().begin(); it != menu.current_items().end(); ++it) out.push_back(it->text);
  return out;
}

class MessagePhases : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    drawer = std::make_shared<showing_drawer_t>(kb::drawer_args_t{kb::drawer_kind_t::modeless});
    // One drawer serves as both the modeless drawer and the message panel, so a test finds what
    // either was asked to show in the same object.
    battle->modeless = drawer;
    battle->message_panel = drawer;
    // The font height is a global that outlives the test, so it is saved here and put back in
    // TearDown. The fixed height of 20 is what the expected box widths are worked out from.
    saved_font_ = g_baseFontHeight;
    g_baseFontHeight = 20;
  }
  void TearDown() override {
    g_baseFontHeight = saved_font_;
    battle->board.cockpit_shown = false;
    InputFixture::TearDown();
  }
  // Pushes a yes/no phase under the root and fills in its mode and title after the push. The box
  // takes these fields up at a later tick, so a test can also set texts and actions on the
  // returned phase before it calls Tick.
  template <class Phase>
  std::shared_ptr<Phase> Yes(int32_t mode, std::string title = "") {
    auto p = root->push<Phase>(kb::phase_args_t{&Manager(), 1});
    p->choice_mode = mode;
    p->title = std::move(title);
    return p;
  }
  /// A unit's data in the battle record: its name, level and learned skills.
  std::shared_ptr<kestrin::unit_data_t> Data(const std::string& name, int32_t level,
                                             std::vector<int32_t> skills = {}) {
    auto d = std::make_shared<kestrin::unit_data_t>(kestrin::battle_record(), 5, 5, 0, std::nullopt,
                                                    kestrin::unitinf_t{});
    d->name = name;
    d->level = level;
    for (int32_t s : skills) d->skills.push_back({s, 1, 0});
    // A result entry names its unit by id alone, so the unit has to be in the shared battle record
    // for the result phase to find its name, level and skills.
    kestrin::battle_record()->units.insert(d);
    return d;
  }

  std::shared_ptr<showing_drawer_t> drawer;

 private:
  int saved_font_ = 20;
};

// ---- messages ----

TEST_F(MessagePhases, AModalMessageShowsItsLinesAndClosesWithItsKeys) {
  // Set to true beforehand, so that the false seen after the tick can only come from the message.
  battle->board.cockpit_shown = true;
  auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(
      kb::push_modal_message(*root, {"first line", "second"}, 0, true));
  ASSERT_TRUE(message);
  Tick();
  ASSERT_TRUE(message->menu);
  EXPECT_EQ(Texts(*message->menu), (std::vector<std::string>{"first line", "second"}));
  EXPECT_EQ(message->menu->current_items().begin()->flags, kb::box_item_emphasis | kb::box_item_style);
  EXPECT_FALSE(battle->board.cockpit_shown) << "mode 0 hides the condition marks";
  // "first line" has 10 characters; one more is added and each counts for half the font height,
  // which gives 11 * 20 / 2 = 110.
  EXPECT_EQ(message->menu->width, static_cast<float>((10 + 1) * 20 / 2));
  // Each of the two lines takes 24, so the box is 48 high.
  EXPECT_EQ(message->menu->height, static_cast<float>(2 * 24));

  Hold(pi::decide);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});
  // The test still holds the phase after the tree let it go, which is why its menu can be looked
  // at here.
  EXPECT_FALSE(message->menu) << "the box goes with the phase";

  // Decide is let go first, so that only the cancel pressed below can close the second box.
  Hold(pi::decide, false);
  auto cancelled = kb::push_modal_message(*root, {"x"}, 1, false);
  Tick();
  // The first box left the flag false, so mode 1 must have set it.
  EXPECT_TRUE(battle->board.cockpit_shown) << "mode 1 shows them";
  Hold(pi::cancel);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(sounds.played.back(), "se002");
}

TEST_F(MessagePhases, AModelessMessageEndsInTheFrameItBecomesTopAndTheWindowShowsIt) {
  auto message = kb::push_modeless_message(*root, {"a", "b"}, 2, true);
  ASSERT_TRUE(message);
  Tick();
  EXPECT_TRUE(root->children.empty());
  // The text, the style 2 and the emphasis come from the push. The bounds 2 and 10 are not among
  // its arguments: the phase adds them itself.
  EXPECT_EQ(drawer->messages, std::vector<std::string>{"a;b;2!@2.000000-10.000000"});
}

TEST_F(MessagePhases, TheBannersAskTheBannerDrawerAndTheModalOneWaits) {
  auto modal = kb::push_modal_result(*root, 1, 7);
  Tick();
  EXPECT_EQ(drawer->results, std::vector<std::string>{"1/7"});
  EXPECT_EQ(root->children.size(), 1u) << "the modal banner waits for a key";
  Hold(pi::cancel);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se002"});

  // A negative banner number reaches the drawer unchanged, and this phase is gone after one tick
  // without a key.
  kb::push_modeless_result(*root, -1, 3);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(drawer->results.back(), "-1/3");
}

// ---- yes/no ----

TEST_F(MessagePhases, AnInformationBoxHasOneChoiceAndCancelOnItSoundsLikeADecide) {
  auto box = Yes<kb::yes_no_phase_t>(0);
  Tick();
  ASSERT_TRUE(box->menu);
  EXPECT_EQ(Texts(*box->menu), std::vector<std::string>{"OK"}) << "without text 4";
  Hold(pi::cancel);
  Tick();
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se001"});

  // The text is set before the second box is pushed, and it then replaces the built-in "OK".
  tables.texts[kb::text_ok_id] = "Fine";
  // A cancel still held could close the new box in its first tick, and the menu read below goes
  // with the phase.
  Hold(pi::cancel, false);
  box = Yes<kb::yes_no_phase_t>(0);
  Tick();
  EXPECT_EQ(Texts(*box->menu), std::vector<std::string>{"Fine"});
}

TEST_F(MessagePhases, TheTwoChoicesTheirTextsTheTitleAndTheStartingRow) {
  auto box = Yes<kb::yes_no_phase_t>(1, "Sure?");
  Tick();
  ASSERT_TRUE(box->menu);
  // No texts were set on the phase, so these are its default choices, compared byte for byte.
  EXPECT_EQ(Texts(*box->menu), (std::vector<std::string>{"\x82\xcd\x82\xa2", "\x82\xa2\x82\xa2\x82\xa6"}));
  const menu2::CMenu2Item& yes = *box->menu->current_items().begin();
  // The yes item is known by its user value and not by its text, so the text can be changed
  // freely.
  EXPECT_EQ(yes.user, kb::yes_no_phase_t::yes_record_value);
  EXPECT_EQ(yes.colors[1], yes.colors[0]);
  EXPECT_EQ(yes.colors[2], yes.colors[0]);
  EXPECT_EQ(box->menu->columns.front().header.text, "Sure?");
  EXPECT_EQ(box->menu->columns.front().header.colors[0], kb::yes_no_title_colour);
  // The title counts as a row: 3 * 24 = 72 here, against 2 * 24 = 48 for the untitled box below.
  EXPECT_EQ(box->menu->height, static_cast<float>(3 * 24)) << "two choices and the title";
  EXPECT_EQ(box->menu->cursor_.y, 0);
  box->end();

  auto last = Yes<kb::yes_no_phase_t>(2);
  // Set after the push but before the tick, and still used for the items.
  last->yes_text = "Go";
  last->no_text = "Stay";
  Tick();
  EXPECT_EQ(Texts(*last->menu), (std::vector<std::string>{"Go", "Stay"}));
  EXPECT_EQ(last->menu->cursor_.y, 1) << "mode 2 starts on the last choice";
  EXPECT_EQ(last->menu->height, static_cast<float>(2 * 24));
}

TEST_F(MessagePhases, ShortcutKeysChooseAtOnce) {
  // The input application is a global that may already exist, so it is created only when there is
  // none.
  if (!DIapp) {
    ASSERT_EQ(CreateDIApplication(nullptr), dinput::DI_OK);
  }
  // Each case gives a key, a box mode and the action expected to run. "none" means that neither
  // ran, as for N in mode 0, where the box has a single choice.
  struct Case {
    uint8_t key;
    int32_t mode;
    const char* expect;
  } cases[] = {
      {dinput::DIK_Y, 1, "yes"}, {dinput::DIK_Y, 2, "yes"},  {dinput::DIK_N, 1, "no"},
      {dinput::DIK_N, 2, "no"},  {dinput::DIK_N, 0, "none"}, {dinput::DIK_D, 1, "none"},
      // Neither the key beside the left Shift of some keyboards nor F11 answers.
      {dinput::DIK_OEM_102, 1, "none"}, {dinput::DIK_F11, 2, "none"},
  };
  for (const Case& c : cases) {
    // The two actions write to this variable by reference, so it is made anew for each case and
    // declared before the box that uses it.
    std::string chosen = "none";
    auto box = Yes<kb::yes_no_phase_t>(c.mode);
    box->yes_action = [&] {
      chosen = "yes";
      return true;
    };
    box->no_action = [&] {
      chosen = "no";
      return true;
    };
    // The first tick runs with no key down and opens the box; the key is pressed after it and read
    // by the direct update.
    Tick();
    Key(c.key, true);
    const bool answered = box->update(0.0, false, true);
    ClearKeys();
    EXPECT_EQ(chosen, c.expect) << int(c.key) << " mode " << c.mode;
    if (std::string(c.expect) != "none") {
      EXPECT_FALSE(answered) << "the frame's input is taken";
    }
    // Ends the boxes that no key answered, so the next case does not start with an old box in the
    // tree.
    box->end();
  }

  // A key still down from the frame before is no new press.
  auto held = Yes<kb::yes_no_phase_t>(1);
  Tick();
  Key(dinput::DIK_Y, true, true);
  held->update(0.0, false, true);
  EXPECT_EQ(root->children.size(), 1u);
  ClearKeys();
  Key(dinput::DIK_Y, true);
  held->update(0.0, false, true);
  EXPECT_TRUE(root->children.empty()) << "without a yes action the box closes";
  EXPECT_EQ(sounds.played.back(), "se001");
}

TEST_F(MessagePhases, ChoicesRunTheActionsOrClose) {
  auto box = Yes<kb::yes_no_phase_t>(1);
  Tick();
  // The value 7 belongs to neither choice: the box plays the refusing sound and stays open.
  menu2::CMenu2Item refused(0, "?", 7);
  box->on_choice(&refused);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se003"});
  EXPECT_EQ(root->children.size(), 1u);
  // The value 0 is the no choice. No action was set, so the box closes by itself with the cancel
  // sound.
  menu2::CMenu2Item no(0, "n", 0);
  box->on_choice(&no);
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(sounds.played.back(), "se002");
}

// ---- result pages ----

class ResultPages : public MessagePhases {
 protected:
  void SetUp() override {
    MessagePhases::SetUp();
    // These are printf formats, and the order of their values matters: name and experience, with
    // the start level and the reached level added in the level-up text, as in "Aya +250 Lv4>6".
    tables.texts[kb::text_experience_id] = "%s +%d";
    tables.texts[kb::text_level_up_id] = "%s +%d Lv%d>%d";
    tables.texts[kb::text_skill_learned_id] = "learned %s";
    battle->result_gains.entries.clear();
    battle->result_value = 1;
  }
  // The entry holds the level before the battle. The level reached is read from the unit's data,
  // so a unit has gained a level when the two differ.
  void Entry(const std::shared_ptr<kestrin::unit_data_t>& d, int32_t experience, int32_t start_level) {
    battle->result_gains.entries.push_back({static_cast<int32_t>(d->id), experience, start_level});
  }
  std::shared_ptr<kb::result_phase_t> Push() {
    return std::dynamic_pointer_cast<kb::result_phase_t>(kb::push_result(*root));
  }
};

TEST_F(ResultPages, ALevelGainedAndTwoNewSkillsGiveOneLevelLineAndTwoSkillLines) {
  tables.Skill(11, 2);
  tables.Skill(12, 2);
  tables.Skill(13, 2);
  tables.Skill(14, 2);
  tables.names[12] = "Fire";
  tables.names[13] = "Ice";
  auto d = Data("Aya", 6, {11, 12, 13, 99});
  // The memo holds the skills known before: 11 and 14. Of the present skills 11, 12, 13 and 99,
  // the first is not new and 99 is not in the skill table, which leaves 12 and 13. Skill 14 is in
  // the memo but no longer on the unit, and gives no line.
  battle->recorded_units[static_cast<int32_t>(d->id)] = kb::skill_memo_t{4, {11, 14}};
  Entry(d, 250, 4);
  auto page = Push();
  ASSERT_TRUE(page);
  Tick();
  ASSERT_TRUE(page->menu);
  EXPECT_EQ(Texts(*page->menu), (std::vector<std::string>{"Aya +250 Lv4>6", "learned Fire", "learned Ice"}));
  EXPECT_EQ(page->images.size(), 1u);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"se071"});

  Hold(pi::decide);
  Tick();
  EXPECT_TRUE(root->children.empty()) << "decide on the last page ends the phase";
}

TEST_F(ResultPages, SeventeenUnitsFillTwoPages) {
  // Start level and present level are both 3, so each unit gives one line and the page size alone
  // decides the split: 16 units, then 1.
  for (int i = 0; i < 17; ++i) Entry(Data("U" + std::to_string(i), 3), 10 + i, 3);
  auto page = Push();
  Tick();
  ASSERT_TRUE(page->menu);
  const std::vector<std::string> first = Texts(*page->menu);
  ASSERT_EQ(first.size(), 16u) << "units are taken until the page holds more than 15 lines";
  EXPECT_EQ(first.front(), "U0 +10");
  EXPECT_EQ(page->page, -1);

  Hold(pi::decide);
  Tick();
  ASSERT_TRUE(page->menu);
  EXPECT_EQ(Texts(*page->menu), (std::vector<std::string>{"U16 +26"}));
  EXPECT_EQ(root->children.size(), 1u);
  // Decide is released for a whole tick, so that the next Hold is a fresh press on the second
  // page.
  Hold(pi::decide, false);
  Tick();
  Hold(pi::decide);
  Tick();
  EXPECT_TRUE(root->children.empty());
  // The sound is played once for each page shown, and not again when the phase ends.
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"se071", "se071"}));
}

TEST_F(ResultPages, NothingToShowEndsThePhaseAndCodeThreeShowsNoneButStores) {
  struct Case {
    const char* what;
    bool with_data;
    int32_t code;
  } cases[] = {{"no unit data", false, 1}, {"result code 3", true, 3}};
  for (const Case& c : cases) {
    battle->result_gains.entries.clear();
    if (c.with_data)
      Entry(Data("A", 2), 5, 2);
    else
      battle->result_gains.entries.push_back({0x7fff, 5, 1});
    // No unit in the record is meant to have this id, so the entry finds no data.
    battle->result_value = c.code;
    // Set to 1 in each case, so that the 0 checked below shows that the result was stored in this
    // very run.
    battle->result_pending = 1;
    auto page = Push();
    Tick();
    EXPECT_FALSE(page->menu) << c.what;
    EXPECT_TRUE(root->children.empty()) << c.what;
    EXPECT_EQ(battle->result_pending, 0) << c.what << ": the result is stored all the same";
  }
  EXPECT_TRUE(sounds.played.empty());
}

TEST_F(ResultPages, MissingOrBrokenTextsGiveEmptyLines) {
  tables.texts.erase(kb::text_experience_id);
  // In printf, %n prints nothing and stores a count through a pointer, and no pointer is among the
  // values of this text, so it cannot be formatted.
  tables.texts[kb::text_level_up_id] = "%s %n %d";
  // A stays at level 2 and needs the erased experience text; B goes from 2 to 5 and needs the
  // broken level-up text. Both lines stay in the page as empty ones, so the page is still shown.
  Entry(Data("A", 2), 5, 2);
  Entry(Data("B", 5), 5, 2);
  auto page = Push();
  Tick();
  ASSERT_TRUE(page->menu);
  EXPECT_EQ(Texts(*page->menu), (std::vector<std::string>{"", ""}));
}

}  // namespace
