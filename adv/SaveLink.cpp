#include "adv/SaveLink.h"

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/AdventureState.h"
#include "adv/SaveReplay.h"
#include "adv/SaveThumbnail.h"
#include "adv/ScriptCommands.h"
#include "foundation/FileKind.h"
#include "foundation/NamePath.h"
#include "script/LuaScript.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"

namespace {

// A save file is outside data: its names go through the same join as every script-given name.
bool CheckedNames(const std::string& name, const std::string& label, std::string& checkedName,
                  std::string& checkedLabel) {
  return !name.empty() && JoinNameUnderFolder("", name, checkedName, "LoadGameData") &&
         JoinNameUnderFolder("", label, checkedLabel, "LoadGameData");
}

class AdventureSaveLink : public SaveLayerSeams {
 public:
  void WriteReplayBlock(std::vector<uint8_t>& out) override { SaveReplayBlock(out); }
  void ReplayToSavePoint(const std::vector<uint8_t>& block) override {
    if (LoadReplayBlock(block.data(), block.size()) == 0) return;
    ReplayToSavedPage();
  }
  bool Replaying() override { return Replay().replaying; }
  // The picture held by the adventure goes beside the slot's file; an auto slot waits for a calm frame.
  void WriteHeldSnapshot(int slot) override { SaveSnapshotNow(slot); }
  bool SetSnapshotAside(int slot, SnapshotAside step) override {
    return SnapshotServices().SetSlotSnapshotAside(slot, step);
  }
  void QueueSnapshot(int slot) override { QueueAutoSlotSnapshot(slot); }
  void ResetAdventure() override {
    ResetAdventureState();
    // The music named by the loaded "MusicNo" starts again at the first `_playmusic`.
    ForceMusicStart();
  }
  // The adventure's own setter: the variables, then "se001", the switches back on and the music again.
  bool ApplyScriptData(const uint8_t* block, size_t size) override {
    return LoadScriptData(block, size) != nullptr;
  }
  bool ScriptStartable(const std::string& name, const std::string& label) override {
    std::string checkedName, checkedLabel;
    return CheckedNames(name, label, checkedName, checkedLabel) &&
           FindFile(GetFilePath(file_kind::kScript, checkedName.c_str())) == 1;
  }
  bool ExecScript(const std::string& name, const std::string& label) override {
    std::string checkedName, checkedLabel;
    if (!CheckedNames(name, label, checkedName, checkedLabel)) return false;
    if (!::ExecScript(checkedName.c_str(), checkedLabel.c_str())) return false;
    // A label is known only to its script, which has just been entered at it: one it does not have
    // would stop the story at its first step.
    return checkedLabel.empty() || HasScriptLabel(nullptr, checkedLabel.c_str());
  }
  void CallScriptFunction(const char* name) override {
    // A story without the hook is no error (a failed call would hold every later script step).
    ScriptRunner* runner = GetScriptRunner();
    if (!runner || !runner->host.state) return;
    lua_State* L = runner->host.state;
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    const bool defined = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (defined) ::CallScriptFunction(name);
  }
};

}  // namespace

void InstallAdventureSaveLink() {
  static AdventureSaveLink link;
  SetSaveLayerSeams(&link);
}
