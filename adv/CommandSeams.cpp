/*
 * Keeps the adventure's installed command seams, command settings and seen marker, and implements
 * the seam methods that reach the script runner and layer list directly. CmdSeams answers the
 * installed object, or one shared default object while none is installed. The installed object is
 * held as a plain pointer and not deleted here, so it must outlive its installation.
 */
#include "adv/CommandSeams.h"

#include "adv/Layer.h"
#include "script/SaveFile.h"
#include "script/ScriptRunner.h"

namespace {
CommandSeams* g_seams = nullptr;
SeenMarker g_seenMarker;
}

CommandSettings& CmdSettings() {
  static CommandSettings settings;
  return settings;
}

CommandSeams& CmdSeams() {
  static CommandSeams defaults;
  return g_seams ? *g_seams : defaults;
}
void SetCommandSeams(CommandSeams* seams) { g_seams = seams; }

void SetSeenMarker(SeenMarker marker) { g_seenMarker = std::move(marker); }
bool HasSeenMarker() { return static_cast<bool>(g_seenMarker); }
void MarkSeenForGallery(const std::string& name) {
  if (g_seenMarker) g_seenMarker(name);
}

bool CommandSeams::HasScriptRunner() { return GetScriptRunner() != nullptr; }
size_t CommandSeams::ScriptFrameCount() {
  const ScriptRunner* runner = GetScriptRunner();
  return runner ? runner->frames.size() : 0;
}
std::string CommandSeams::TopScriptName() {
  const char* name = GetCurrentScriptName();
  return name ? name : "";
}
std::string CommandSeams::TopScriptPath() {
  const ScriptRunner* runner = GetScriptRunner();
  return runner && !runner->frames.empty() ? runner->frames.back().path : "";
}
bool CommandSeams::RunScriptStep() { return GetScriptRunner() && RunScript(); }
// The leading :: is needed: without it the name would find this member again, which also accepts
// the converted text, and call itself without end.
bool CommandSeams::JumpScript(const std::string& label) { return ::JumpScript(label.c_str()); }
void CommandSeams::UpdateLayers(double dt) { ::UpdateLayers(dt); }
void CommandSeams::PushGameData(const std::string& caption, const std::string& label, bool autosave) {
  ::PushGameData(caption.c_str(), label.c_str(), autosave);
}
