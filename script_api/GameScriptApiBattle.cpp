// The script functions of the battle record and of the game data interface.
#include "adv/AdventureProcess.h"
#include "battle/system/battle_record.h"
#include "battle/system/game_data.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "foundation/Log.h"
#include "foundation/StringCast.h"
#include "script_api/GameScriptApi.h"

namespace {

// The text is converted on the first call and kept for the rest of the run, so the returned
// reference stays valid. It tells the player that the data needed for the battle could not be read
// and that the story continues without the battle, so it fits only a fault reported with kGoesOn.
const std::string& BattleDataErrorText() {
  static const std::string text = sjis(
      "戦闘に必要なデータを読み込めませんでした。\r\n"
      "戦闘を行わずに続けます。");
  return text;
}

}  // namespace

void GameScriptApi::store_retry_data_() { kestrin::store_retry(); }

bool GameScriptApi::restore_retry_data_() {
  // The battle is ended before the stored data is brought back, and without a condition: when
  // restore_retry then answers false, the battle is gone all the same.
  kestrin::terminate_battle();
  return kestrin::restore_retry();
}

void GameScriptApi::discard_retry_data_() { kestrin::discard_retry(); }

void GameScriptApi::inherit_unit_data_() { kestrin::inherit_unit_data(); }

void GameScriptApi::delete_unit_data_() { kestrin::delete_unit_data(); }

void GameScriptApi::terminate_battle_() { kestrin::terminate_battle(); }

void GameScriptApi::delete_battle_cache_() { kestrin::delete_battle_cache(); }

bool GameScriptApi::create_battle_(const char* key) {
  // This runs ahead of each creation, so the script keys are registered by the time the battle is
  // built from the key.
  kestrin::battle::register_script_keys_once();
  return kestrin::battle::create_battle_guarded(key);
}

bool GameScriptApi::load_battle_stage_(int32_t stage, bool alternative) {
  if (kestrin::battle::load_battle_stage(stage, alternative)) return true;
  // A battle that exists but whose stage cannot be built from its data (a damaged table, a stage file that
  // does not read) would be left out without a word: the player is told, and the story goes on.
  if (kestrin::battle::find_battle_process()) {
    // The log line is written before the player is told, and the stage is cast to int because %d
    // reads an int from the variable arguments.
    LogPrintf("error: the data of battle stage %d cannot be read; the story goes on without the battle.",
              int(stage));
    TellDataFault(DataFaultEnd::kGoesOn, BattleDataErrorText());
  }
  // The script gets false in both cases, with no battle at all and with a stage that cannot be
  // built. Only the second has been logged and shown to the player.
  return false;
}

bool GameScriptApi::load_battle_field_(const char* path) { return kestrin::battle::load_battle_field(path); }

bool GameScriptApi::show_battle_() { return kestrin::battle::show_battle(); }

bool GameScriptApi::run_battle_() { return kestrin::battle::run_battle(); }

bool GameScriptApi::request_next_one_battle() { return kestrin::battle::request_next_frame_step(); }

// ---- game data ----

int32_t GameScriptApi::get_mk_data_i_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t) {
  // The conversion to int is done inside the lambda, so it runs under the same guard as the
  // lookup, with 0 as the value to fall back on. The lambda captures the arguments by reference
  // and so must run before this function returns. The last, unnamed argument is accepted from the
  // script and not used.
  return kestrin::battle::guarded_request([&] { return kestrin::get_mk_data(selector, k1, k2, k3).to_int(); }, 0);
}

double GameScriptApi::get_mk_data_f_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t) {
  return kestrin::battle::guarded_request([&] { return kestrin::get_mk_data(selector, k1, k2, k3).to_double(); }, 0.0);
}

std::string GameScriptApi::get_mk_data_s_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t) {
  // A request that names no datum answers the empty text, not the number 0 written out.
  std::optional<kestrin::mk_value_t> datum = kestrin::find_mk_data(selector, k1, k2, k3);
  // An absent datum is told apart by the empty optional, so a datum that exists with the value 0
  // still gives its own text.
  return datum ? datum->to_text() : std::string();
}

int32_t GameScriptApi::set_mk_data_i_(int32_t selector, int32_t value, int32_t k1, int32_t k2, double k3,
                                      double k4) {
  // The three setters wrap their value in an mk_value_t of the matching kind and share one
  // set_mk_data. The result is an int32_t whatever the kind of the value.
  return kestrin::battle::guarded_request(
      [&] { return kestrin::set_mk_data(selector, kestrin::mk_value_t::of_int(value), k1, k2, k3, k4); }, 0);
}

int32_t GameScriptApi::set_mk_data_f_(int32_t selector, double value, int32_t k1, int32_t k2, double k3,
                                      double k4) {
  return kestrin::battle::guarded_request(
      [&] { return kestrin::set_mk_data(selector, kestrin::mk_value_t::of_double(value), k1, k2, k3, k4); },
      0);
}

int32_t GameScriptApi::set_mk_data_s_(int32_t selector, const char* value, int32_t k1, int32_t k2, double k3,
                                      double k4) {
  return kestrin::battle::guarded_request(
      [&] {
        // A nil text is stored as the empty text, so of_text does not receive a null pointer.
        return kestrin::set_mk_data(selector, kestrin::mk_value_t::of_text(value ? value : ""), k1, k2, k3,
                                    k4);
      },
      0);
}
