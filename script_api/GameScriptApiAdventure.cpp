// The script commands of messages, choices, links, save points, music,
// sounds, the movie and the save and load requests: they hand the script's
// values to the adventure layer and the save layer.

#include <array>
#include <string>
#include <vector>

#include "adv/CommandSeams.h"
#include "foundation/NamePath.h"
#include "adv/LinkAreas.h"
#include "adv/SaveReplay.h"
#include "app/MainWindow.h"
#include "adv/ScriptCommands.h"
#include "foundation/FileKind.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "script/SaveFile.h"
#include "menu/ListMenu.h"
#include "script_api/GameScriptApi.h"

namespace {

// A std::string cannot be built from a null pointer, so a nil from the script becomes the empty
// text here.
std::string Text(const char* text) { return text ? text : ""; }

// The scripts always open the settings at the sound tab.
constexpr int kOpenConfigCommand = 41012;

}  // namespace

bool GameScriptApi::text(const char* text) { return TextCommand(text); }
void GameScriptApi::name(const char* name) { NameCommand(name); }
void GameScriptApi::page(int32_t page, double wait, bool mark) { PageCommand(page, wait, mark); }
int32_t GameScriptApi::wait(const char* name, double time, bool flag) { return WaitCommand(name, time, flag); }
void GameScriptApi::strict_wait(double time, bool flag) { StrictWaitCommand(time, flag); }

void GameScriptApi::setlink(const char* sprite, int32_t code, const char* name1, const char* name2,
                            const char* name3, const char* name4, const char* name5) {
  // All five places are passed on each call, an unused one as the empty text, so a name keeps its
  // position: name3 is at index 2 even when name2 is nil.
  AddLink(sprite, code, {Text(name1), Text(name2), Text(name3), Text(name4), Text(name5)});
}
void GameScriptApi::startlink(bool cancelable, const char* cursor) { StartLinks(cancelable, cursor); }

void GameScriptApi::playmusic(int32_t number, uint32_t loop, int32_t volume) {
  PlayMusicCommand(number, loop, volume);
}
void GameScriptApi::stopmusic() { StopMusicCommand(); }
void GameScriptApi::playsound(const char* file, const char* channel, int32_t volume, uint32_t loop) {
  // -1 arrives as 4294967295 and reads back as -1: loop when a channel is named.
  PlaySoundCommand(file, channel, volume, int32_t(loop));
}
void GameScriptApi::stopsound(const char* channel) { StopSoundCommand(channel); }

void GameScriptApi::select(int32_t id, bool flag, int32_t cursor, const char* text1, const char* text2,
                           const char* text3, const char* text4, const char* text5, const char* text6,
                           const char* text7, const char* text8, const char* text9, const char* text10,
                           const char* text11, const char* text12, const char* text13, const char* text14,
                           const char* text15, const char* text16) {
  // The order of this array is the order of the entries the script numbers, so text1 stands at
  // index 0 and text16 at index 15.
  const char* all[] = {text1, text2,  text3,  text4,  text5,  text6,  text7,  text8,
                       text9, text10, text11, text12, text13, text14, text15, text16};
  std::vector<std::string> texts;
  // Nil texts are added as empty ones and not skipped. The list therefore has sixteen entries on
  // each call, and a gap in the middle does not shift the texts behind it.
  for (const char* t : all) texts.push_back(Text(t));
  SelectCommand(id, flag, cursor, texts);
}
void GameScriptApi::param(const char* text, int32_t code, const char* extra) { ParamCommand(text, code, extra); }
void GameScriptApi::branch(int32_t index, const char* label1, const char* label2, const char* label3,
                           const char* label4, const char* label5, const char* label6, const char* label7,
                           const char* label8, const char* label9, const char* label10, const char* label11,
                           const char* label12, const char* label13, const char* label14, const char* label15,
                           const char* label16) {
  // The list has sixteen labels whatever the script gave, with the empty text for each nil. label1
  // is at index 0; the index itself is handed on unchecked by this function.
  BranchCommand(index, {Text(label1), Text(label2), Text(label3), Text(label4), Text(label5), Text(label6),
                        Text(label7), Text(label8), Text(label9), Text(label10), Text(label11), Text(label12),
                        Text(label13), Text(label14), Text(label15), Text(label16)});
}
void GameScriptApi::save(const char* caption, const char* label, bool autosave) {
  MarkSavePoint(caption, label, autosave);
}
void GameScriptApi::abort_save_point() { AbortSavePoint(); }
bool GameScriptApi::playmovie(const char* name) { return PlayMovieCommand(name); }
void GameScriptApi::SetMemory(const char* name) { SetMemoryCommand(name); }

void GameScriptApi::OpenConfig() { GetWindowCommands().OpenConfigDialog(kOpenConfigCommand); }

void GameScriptApi::SaveGameFile(int32_t slot, int32_t ask) {
  // The slot and the ask value travel packed in one command parameter on top of the save base. The
  // slot goes in as the script gave it: the -1 that LoadGameFile replaces has no such meaning
  // here.
  CmdSeams().PostWindowCommand(SlotCommandParameter(kSaveCommandBase, slot, ask));
}
// The scripts' slot screens stand outside the system menu's group.
bool GameScriptApi::SaveMenu() { return sysmenu::OpenSaveMenu(true); }
bool GameScriptApi::LoadMenu() { return sysmenu::OpenLoadMenu(true); }
void GameScriptApi::LoadGameFile(int32_t slot, int32_t ask) {
  // -1 asks for the newest automatic save. It has to be replaced before the slot is packed into
  // the command parameter below. Only -1 is treated so; LoadGameData takes any negative number
  // that way.
  if (slot == -1) slot = NewestAutoSlot();
  CmdSeams().PostWindowCommand(SlotCommandParameter(kLoadCommandBase, slot, ask));
}
void GameScriptApi::LoadGameData(int32_t slot, bool warn) {
  // Any negative slot stands for the newest automatic save, so -1 and -5 lead to the same slot.
  if (slot < 0) slot = NewestAutoSlot();
  // The upper bound is tested after the replacement, so it holds for the script's own number and
  // for the one looked up. A slot above the last automatic one is dropped without a word, as the
  // function has no result to report it with.
  if (slot > kLastAutoSlot) return;
  // The load replaces the Lua state running this call, so it waits until the call has returned.
  LoadGameDataFromScript(kLoadCommandBase + slot, warn);
}
void GameScriptApi::SetMenuPos(float x, float y) { SetChoiceMenuPos(x, y); }
void GameScriptApi::SetMenuColor(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Each part is cut to its low byte and packed as alpha, red, green, blue from the top: (255, 16,
  // 32, 48) gives 0xFF102030. Out-of-range values wrap and are not clamped, so 256 becomes 0 and
  // -1 becomes 255. The cast to unsigned comes before the shift because an alpha of 128 or more
  // would reach the sign bit of an int.
  SetChoiceMenuColor(uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 |
                     uint32_t(b & 0xFF));
}
void GameScriptApi::clear(const char* layer) { ClearCommand(layer); }
void GameScriptApi::priority(const char* layer, int32_t priority) { PriorityCommand(layer, priority); }
bool GameScriptApi::is_exist(const char* name, int32_t kind) { return IsExistCommand(name, kind); }
void GameScriptApi::SetMenuDefaultFrame(const char* name) {
  std::string relative;
  // When the name cannot be joined, the function returns before SetDefaultFrame, and the default
  // frame set earlier stays in place. A nil name goes through the same check as the empty text.
  if (!JoinNameUnderFolder("", Text(name), relative, "_SetMenuDefaultFrame")) return;
  // Without an extension the frame pictures are PNG files.
  CListMenu::SetDefaultFrame(GetFilePath(file_kind::kBitmap, WithDefaultExtension(relative, ".png").c_str()));
}
void GameScriptApi::fadesound(const char* channel, int32_t volume, double time) {
  FadeSoundCommand(channel, volume, time);
}
void GameScriptApi::volume(int32_t volume, double time) { MusicVolumeCommand(volume, time); }
void GameScriptApi::stopvoice() { CmdSeams().StopVoices(); }
bool GameScriptApi::waitmovie() { return MovieWaitCommand(); }
void GameScriptApi::stopmovie() { CmdSeams().CloseMovie(); }
