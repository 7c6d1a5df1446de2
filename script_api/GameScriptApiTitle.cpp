// The title's script functions: its data files, seen flags and items, and the
// staff roll. The data files' names come from scripts and stay inside the data
// folder.

#include <string>

#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "frontend/staffroll/StaffProcess.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "frontend/title/TitleProcess.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApiTypes.h"

namespace {

// The path of a title data file of the data kind; empty when the name would leave the data folder.
std::string TitleDataFilePath(const char* name, const char* caller) {
  // Every data file name of the title passes through here, so the check against leaving the folder
  // sits in one place. A nil name is checked as an empty text, and caller tells the check which
  // script function asked.
  std::string relative;
  if (!JoinNameUnderFolder("", ScriptText(name), relative, caller)) return {};
  const char* path = GetFilePath(file_kind::kData, relative.c_str());
  // GetFilePath may answer null, and building a std::string from null is undefined. Turning it
  // into an empty text also gives the loaders one test for both failures, a refused name and a
  // missing path.
  return path ? path : "";
}

}  // namespace

// The log line covers only an empty path. When LoadTitleKey itself fails, the script gets false
// and nothing is logged here, unlike the loaders below.
bool GameScriptApi::LoadTitleScranbleData(const char* name) {
  const std::string path = TitleDataFilePath(name, "LoadTitleScranbleData");
  if (path.empty()) {
    LogPrintf("Title: LoadScranbleCode error.");
    return false;
  }
  return LoadTitleKey(path.c_str());
}

bool GameScriptApi::LoadTitleNameData(const char* name) {
  const std::string path = TitleDataFilePath(name, "LoadTitleNameData");
  // The order of the two tests matters: the short circuit keeps an empty path from ever reaching
  // the loader.
  if (path.empty() || !LoadTitleNames(path.c_str())) {
    LogPrintf("Title: LoadName error.");
    return false;
  }
  return true;
}

bool GameScriptApi::LoadTitleBalloonData(const char* name) {
  const std::string path = TitleDataFilePath(name, "LoadTitleBalloonData");
  if (path.empty() || !LoadTitleBalloons(path.c_str())) {
    LogPrintf("Title: LoadBalloon error.");
    return false;
  }
  return true;
}

bool GameScriptApi::LoadTitlePageData(const char* name) {
  const std::string path = TitleDataFilePath(name, "LoadTitlePageData");
  if (path.empty() || !LoadTitlePages(path.c_str())) {
    // An empty path skips LoadTitlePages, so its effect on the names has to be repeated by hand;
    // otherwise the outcome would depend on which of the two steps failed.
    if (path.empty()) GetTitleData().names.clear();  // as a failed load does
    LogPrintf("Title: LoadPage error.");
    return false;
  }
  return true;
}

// Takes the number of a save instead of a file name, so TitleDataFilePath has no part in it.
bool GameScriptApi::LoadTitleFlagData(int32_t save) {
  if (!LoadTitleFlagsOfSave(save)) {
    LogPrintf("Title: LoadFlag error.");
    return false;
  }
  return true;
}

bool GameScriptApi::CheckFlag(const char* name) { return FindFlag(ScriptText(name)); }

// The leading :: selects the free function. Without it the name would find this member first and
// the call would recurse without end; the same holds for the other forwards of equal name below.
int32_t GameScriptApi::GetSave99Flag(int32_t index) { return ::GetSave99Flag(index); }

void GameScriptApi::SetSave99Flag(int32_t index, int32_t value) { ::SetSave99Flag(index, value); }

void GameScriptApi::InitTitle() { ::InitTitle(); }

// Notes how many items the screen holds before a batch is added, so it has to run before the first
// AddTitleItem of that batch. With three items present keepCount becomes 3; without a title screen
// nothing is noted.
void GameScriptApi::BeginAddTitleItem() {
  if (CTitleScreen* screen = TitleScreen()) screen->keepCount = int32_t(screen->items.size());
}

void GameScriptApi::AddTitleItem(const char* item_pattern, int32_t number, const char* animation_pattern) {
  AddItem(item_pattern, number, animation_pattern);
}

void GameScriptApi::EndAddTitleItem() { EndAddTitleItems(); }

void GameScriptApi::CaptureTitle() { ::CaptureTitle(); }

void GameScriptApi::ExecTitle() { ::ExecTitle(); }

void GameScriptApi::ExitTitle() { ::ExitTitle(); }

void GameScriptApi::InitMouse() { ::InitMouse(); }

void GameScriptApi::ActiveMouse() { ::ActiveMouse(); }

// Only the index decides what happens; the three texts are accepted from the script and ignored.
void GameScriptApi::CallVisual(int32_t index, const char*, const char*, const char*) { CallItemVisual(index); }

void GameScriptApi::MeMenu(int32_t index, const char* text1, const char* text2, const char* text3,
                           const char* text4, const char* text5, const char* text6, const char* text7,
                           const char* text8) {
  // A nil text becomes an empty one and is not left out, so each later text keeps its position
  // among the eight.
  OpenItemMenu(index, {ScriptText(text1), ScriptText(text2), ScriptText(text3), ScriptText(text4),
                       ScriptText(text5), ScriptText(text6), ScriptText(text7), ScriptText(text8)});
}

void GameScriptApi::MeCall(int32_t part, const char* label) { CallItemPart(part, ScriptText(label)); }

void GameScriptApi::SetTitleMode(int32_t mode) { ::SetTitleMode(mode); }

void GameScriptApi::SetTitlePageMax(int32_t count) { ::SetTitlePageMax(count); }

void GameScriptApi::SetTitlePage(int32_t page) { ::SetTitlePage(page); }

// A relative step, handed on without a look at the current page; the limits are up to
// MoveTitlePage.
void GameScriptApi::BackTitlePage() { MoveTitlePage(-1); }

void GameScriptApi::NextTitlePage() { MoveTitlePage(1); }

int32_t GameScriptApi::GetTitleMode() { return ::GetTitleMode(); }

int32_t GameScriptApi::GetTitlePage() { return CurrentTitlePage(); }

bool GameScriptApi::BeginStaffroll(const char* file, bool dark) { return ::BeginStaffroll(ScriptText(file), dark); }
