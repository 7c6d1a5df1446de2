// The message window's script set beyond the page commands: frame, font,
// backlog entries, the click-wait mark, text metrics, drawing time, origin
// and columns, the cancel label; the voice queries and fade; the difference
// picture; the user icon sheet; the save snapshot requests.

#include <algorithm>
#include <cstring>

#include "adv/AdventureServices.h"
#include "adv/Backlog.h"
#include "adv/MessageTextLayout.h"
#include "foundation/NamePath.h"
#include "adv/SaveThumbnail.h"
#include "adv/ScriptCommands.h"
#include "app/Process.h"
#include "app/dx/GlyphSheet.h"
#include "engine/VoiceSetting.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "script/ScriptProcess.h"
#include "script_api/GameScriptApi.h"

namespace {

std::string Text(const char* text) { return text ? text : ""; }

/// The message font size for the design size, from the back buffer's scale to 1024 × 576.
int32_t MessageFontBaseSize() {
  const AdventureScreen& screen = AdvScreen();
  const double scale = std::min(double(screen.width) / kDesignClientWidth, double(screen.height) / kDesignClientHeight);
  return int32_t(kMessageFontDesignSize * scale);
}
/// F = truncate(1.1 × base size).
int32_t BaseTextFontSize() { return int32_t(1.1 * double(MessageFontBaseSize())); }

CScriptProcess* ScriptProcess() { return dynamic_cast<CScriptProcess*>(FindProcess("Script")); }

}  // namespace

// ---- frame, font and backlog entries ----

void GameScriptApi::frame(const char* frame, const char* back, bool force) {
  if (AdventureServices* s = AdvServices()) s->SetMessageFrame(Text(frame), Text(back), force);
}

void GameScriptApi::font(float scale, int32_t weight, bool italic, bool underline, bool strikeout, const char* face,
                         int32_t red, int32_t green, int32_t blue) {
  if (AdventureServices* s = AdvServices())
    s->SetMessageFont(scale, weight, italic, underline, strikeout, Text(face), red, green, blue);
}

void GameScriptApi::RecordLog(const char* text, const char* name, const char* voice, const char* face) {
  BacklogAddEntry(Text(text), Text(name), Text(voice), Text(face));
}

// ---- click-wait mark and text metrics ----

void GameScriptApi::SetEnterCursor(bool shown, bool at_text_end, bool as_character) {
  AdventureServices* s = AdvServices();
  if (!s) return;
  s->IconEnabled = shown;
  s->IconFollowsText = at_text_end;
  s->IconGlyph = as_character;
}

int32_t GameScriptApi::GetTextFontSizeBase() { return BaseTextFontSize(); }
int32_t GameScriptApi::GetTextHeightBase() { return int32_t(1.4 * double(BaseTextFontSize())); }

int32_t GameScriptApi::GetTextFontSize() {
  AdventureServices* s = AdvServices();
  const int32_t own = s ? s->Current().fontSize : 0;
  return own > 0 ? own : BaseTextFontSize();
}

int32_t GameScriptApi::GetTextHeight() {
  const int32_t f = BaseTextFontSize();
  return GetTextFontSize() + int32_t(1.4 * double(f)) - f;
}

void GameScriptApi::SetTextDrawTime(double time) {
  // Any negative time (or one that is not a number) gives the choice back to "TextSpeed".
  if (AdventureServices* s = AdvServices()) s->Text.PerCharOverride = time >= 0 ? time : -1;
}

void GameScriptApi::SetTextDrawPoint(int32_t x, int32_t y) {
  if (AdventureServices* s = AdvServices()) s->Text.SetTextDrawPoint(x, y);
}

void GameScriptApi::SetTextColumn(int32_t count) {
  if (AdventureServices* s = AdvServices()) s->Text.SetTextColumns(count);
}

int32_t GameScriptApi::GetTextColumn() {
  AdventureServices* s = AdvServices();
  if (!s || IsBacklogShown()) return kDefaultTextColumns;
  return s->Text.Columns;
}

int32_t GameScriptApi::GetMsgLength(const char* text) {
  if (!text) return 0;
  return int32_t(std::min<size_t>(GetMessageLength(text).size(), INT32_MAX));
}

// ---- cancel label ----

void GameScriptApi::SetCancelLabel(const char* label) {
  CScriptProcess* process = ScriptProcess();
  if (!process) return;
  if (!label || !*label) {
    process->SetCancelLabel(nullptr);
    process->cancelArmed = false;
    return;
  }
  process->SetCancelLabel(label);
}

std::optional<std::string> GameScriptApi::GetCancelLabel() {
  CScriptProcess* process = ScriptProcess();
  if (!process || process->cancelLabel.empty()) return std::nullopt;
  return process->cancelLabel;
}

bool GameScriptApi::IsCancelInput() {
  CScriptProcess* process = ScriptProcess();
  return process && process->cancelArmed;
}

// ---- voices ----

double GameScriptApi::getvoicetime(const char* name) {
  AdventureServices* s = AdvServices();
  if (!s) return 0;
  if (!name || std::strcmp(name, "*") == 0) return s->GetVoiceTime("");
  // An empty name has no file; it is not the question about the playing voices.
  if (!*name) return 0;
  return s->GetVoiceTime(name);
}

bool GameScriptApi::is_onceplayvoice(const char* name) {
  AdventureServices* s = AdvServices();
  return s && s->Voices && s->Voices->IsVoiceCharacterKnown(Text(name));
}

int32_t GameScriptApi::getvoicevolume(const char* name) {
  AdventureServices* s = AdvServices();
  if (!s || !s->Voices) return 0;
  s->Voices->VoiceEnabled = g_voiceLevel > 0;
  return s->Voices->GetVoiceSetting(name, true);
}

void GameScriptApi::fadevoice(int32_t volume, double time) {
  AdventureServices* s = AdvServices();
  if (s && s->Voices) s->Voices->FadeVoices(volume, g_voiceLevel, time);
}

// ---- difference pictures ----

void GameScriptApi::patch(const char* picture, const char* layer, int32_t x, int32_t y) {
  PatchCommand(picture, layer, x, y);
}

// ---- the user icon sheet ----

int32_t GameScriptApi::LoadUserIcon(const char* path, int32_t columns, int32_t rows, int32_t size) {
  const std::string name = Text(path);
  if (name.empty()) {
    ReleaseGlyphSheet();
    return 0;
  }
  // The sheet is a picture of the picture folder; a path out of it is refused like every script name.
  std::string relative;
  if (!JoinNameUnderFolder("", name, relative, "_LoadUserIcon")) {
    ReleaseGlyphSheet();
    return 0;
  }
  const char* file = GetFilePath(file_kind::kBitmap, WithDefaultExtension(relative, ".png").c_str());
  return file && LoadGlyphSheet(file, columns, rows, size) ? 1 : 0;
}

void GameScriptApi::ReleaseUserIcon() { ReleaseGlyphSheet(); }

std::string GameScriptApi::GetUserIconPath() {
  const char* name = GetGlyphSheetInfo(nullptr, nullptr, nullptr);
  return name ? name : "";
}

USERICONINF GameScriptApi::GetUserIconInfo() {
  int32_t columns = 0, rows = 0, size = 0;
  GetGlyphSheetInfo(&columns, &rows, &size);
  USERICONINF info;
  info.div_x = double(columns);
  info.div_y = double(rows);
  info.size = double(size);
  return info;
}

// ---- save snapshots ----

void GameScriptApi::request_snapshot_for_save(bool force) { RequestSnapshotForSave(force); }
void GameScriptApi::snapshot_for_save(bool force) { SnapshotForSave(force); }
