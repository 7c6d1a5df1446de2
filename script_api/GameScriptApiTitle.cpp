// The title's script functions: its data files, seen flags and items. The
// data files' names come from scripts and stay inside the data folder.

#include <string>

#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "frontend/title/TitleData.h"
#include "frontend/title/TitleItem.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApiTypes.h"

namespace {

// The path of a title data file of the data kind; empty when the name would leave the data folder.
std::string TitleDataFilePath(const char* name, const char* caller) {
  std::string relative;
  if (!JoinNameUnderFolder("", ScriptText(name), relative, caller)) return {};
  const char* path = GetFilePath(file_kind::kData, relative.c_str());
  return path ? path : "";
}

}  // namespace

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
    if (path.empty()) GetTitleData().names.clear();  // as a failed load does
    LogPrintf("Title: LoadPage error.");
    return false;
  }
  return true;
}

bool GameScriptApi::LoadTitleFlagData(int32_t save) {
  if (!LoadTitleFlagsOfSave(save)) {
    LogPrintf("Title: LoadFlag error.");
    return false;
  }
  return true;
}

bool GameScriptApi::CheckFlag(const char* name) { return FindFlag(ScriptText(name)); }

int32_t GameScriptApi::GetSave99Flag(int32_t index) { return ::GetSave99Flag(index); }

void GameScriptApi::SetSave99Flag(int32_t index, int32_t value) { ::SetSave99Flag(index, value); }

void GameScriptApi::InitTitle() { NewTitleScreen(); }

void GameScriptApi::BeginAddTitleItem() {
  if (CTitleScreen* screen = TitleScreen()) screen->keepCount = int32_t(screen->items.size());
}

void GameScriptApi::AddTitleItem(const char* item_pattern, int32_t number, const char* animation_pattern) {
  AddItem(item_pattern, number, animation_pattern);
}

void GameScriptApi::EndAddTitleItem() { EndAddTitleItems(); }

void GameScriptApi::CaptureTitle() { ::CaptureTitle(); }
