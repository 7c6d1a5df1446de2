/*
 * Hides the running game behind a black screen or a memo editor, muted and under another title and
 * icon. A disguise's constructor saves the window and sound state through the host and changes it;
 * its destructor puts that state back, so destroying the object is what ends the disguise. One
 * slot owns the active disguise, and toggling, closing and the frame's hooks all go through it. An
 * old disguise must be gone before a new one is built, or the new one would save the muted state
 * as the game's.
 */
#include "frontend/disguise/Disguise.h"

#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/MusicWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/DirectSound.h"
#include "foundation/ProgramVersion.h"
#include "foundation/StringCast.h"
#include "frontend/disguise/DisguiseIcons.h"
#include "frontend/disguise/Memo.h"
#include "platform/win32/Window.h"

namespace disguise {

namespace {

// The disguise whose constructor runs (the question rules read its caption).
TDISGUISE* g_disguiseUnderConstruction = nullptr;
// A disguised question is open: a second one is answered No without a box.
bool g_disguiseAsking = false;
// The sound limit kept while no sound device exists.
int32_t g_disguiseSoundLimitWithoutDevice = 0;

std::shared_ptr<disguise_host_t>& DisguiseHostSlot() {
  static std::shared_ptr<disguise_host_t> host = std::make_shared<disguise_host_t>();
  return host;
}

// The active disguise. The host is made first, so that it outlives a disguise still active at exit.
std::unique_ptr<TDISGUISE>& ActiveSlot() {
  DisguiseHostSlot();
  static std::unique_ptr<TDISGUISE> active;
  return active;
}

}  // namespace

std::string ReturnQuestion() { return sjis("戻しますか？"); }
std::string QuitQuestion() { return sjis("終了しますか？"); }
std::string EditorCaption() { return sjis("無題 - メモ帳"); }
std::string EditorShortCaption() { return sjis("メモ帳"); }

const std::vector<editor_menu_t>& EditorMenu() {
  // Both commands end in a question from `notepad_t::Command`: the one under the first menu asks
  // to quit, the one under the last asks to return to the game.
  static const std::vector<editor_menu_t> menu = {
      {sjis("ファイル(&F)"), {{sjis("終了(&X)"), kCommandEditorQuit}}},
      {sjis("編集(&E)"), {}},
      {sjis("書式(&O)"), {}},
      {sjis("表示(&V)"), {}},
      {sjis("ヘルプ(&H)"), {{sjis("元に戻す(&R)\tF1"), kCommandUndo}}},
  };
  return menu;
}

// ---- the real host ----

bool disguise_host_t::Windowed() { return g_windowed != 0; }
std::string disguise_host_t::Caption() { return win32::GetWindowText(g_mainWindow); }
void disguise_host_t::SetCaption(const std::string& cp932) { win32::SetWindowText(g_mainWindow, cp932.c_str()); }
int disguise_host_t::ClassIcon() { return win32::GetWindowIconId(g_mainWindow); }

void disguise_host_t::SetClassIcon(int id) {
  std::vector<uint32_t> pixels = DisguiseIconPixels(id);
  win32::SetWindowIcon(g_mainWindow, id, pixels.empty() ? nullptr : pixels.data(), kDisguiseIconSize,
                       kDisguiseIconSize);
}

int32_t disguise_host_t::SoundLimit() { return Dsound ? Dsound->VolumeLimit : g_disguiseSoundLimitWithoutDevice; }

void disguise_host_t::SetSoundLimit(int32_t limit) {
  if (Dsound)
    Dsound->SetVolumeLimit(limit);
  else
    g_disguiseSoundLimitWithoutDevice = limit;
}

int disguise_host_t::MusicCeiling() { return g_musicVolumeCap; }

void disguise_host_t::SetMusicCeiling(int ceiling) {
  g_musicVolumeCap = ceiling;
  // The volume itself is unchanged; it is sent again because the new cap alone tells the music
  // window nothing.
  if (g_musicWindow)
    win32::SendMessage(g_musicWindow, kMusicVolume, static_cast<win32::WPARAM>(g_musicVolumeNow.load()), 0);
}

void disguise_host_t::PauseMusic(bool pause) { ::PauseMusic(pause); }
void disguise_host_t::ClearBlack() { GetFrameServices().device->ClearBlack(); }
void disguise_host_t::PostCloseNow() { win32::PostMessage(g_mainWindow, user_message::kCloseNow, 0, 0); }
int disguise_host_t::WindowKind() { return Settings().WindowDisguiseType; }
int disguise_host_t::FullScreenKind() { return Settings().FullScreenDisguiseType; }

disguise_host_t& DisguiseHost() { return *DisguiseHostSlot(); }
// Null puts the real host back. The destructor looks the host up anew, so a disguise restores its
// saved state into whichever host is installed when it ends.
void SetDisguiseHost(std::shared_ptr<disguise_host_t> host) {
  DisguiseHostSlot() = host ? std::move(host) : std::make_shared<disguise_host_t>();
}

// ---- the common disguise ----

TDISGUISE::TDISGUISE(const char* caption, int icon) {
  disguise_host_t& host = DisguiseHost();
  // The slot is filled only after the constructor returns, so until then this pointer is how
  // `MakeQuestion` finds the new disguise's caption.
  g_disguiseUnderConstruction = this;
  // Both limits are read before the muting below overwrites them.
  savedSoundLimit_ = host.SoundLimit();
  savedMusicCeiling_ = host.MusicCeiling();
  // The test is for a null pointer: without a caption the title is neither saved nor changed, and
  // the destructor leaves it alone.
  if (caption) {
    hasCaption_ = true;
    caption_ = caption;
    savedCaption_ = host.Caption();
    host.SetCaption(caption_);
  }
  savedIcon_ = host.ClassIcon();
  host.SetClassIcon(icon ? icon : kIconSmall);
  host.SetSoundLimit(kMutedSoundLimit);
  host.SetMusicCeiling(0);
  host.PauseMusic(true);
  g_disguiseUnderConstruction = nullptr;
}

// Both volume limits are back before the music resumes, so it does not restart under a ceiling of
// 0.
TDISGUISE::~TDISGUISE() {
  disguise_host_t& host = DisguiseHost();
  host.SetMusicCeiling(savedMusicCeiling_);
  host.SetSoundLimit(savedSoundLimit_);
  host.PauseMusic(false);
  host.SetClassIcon(savedIcon_);
  if (hasCaption_) host.SetCaption(savedCaption_);
}

bool TDISGUISE::Close() {
  // The active disguise may be this one: nothing of it is touched afterwards.
  std::unique_ptr<TDISGUISE> ending = std::move(ActiveSlot());
  // The slot is already empty here, so code run by the destructor finds no active disguise.
  ending.reset();
  return true;
}

// The No given to a nested question makes `AskReturn` and `AskQuit` return 1, so the disguise and
// the game both stay.
int TDISGUISE::Ask(const std::string& text, const char* caption, int icon, bool taskBar) {
  if (g_disguiseAsking) return kAnswerNo;
  g_disguiseAsking = true;
  int answer = DisguiseHost().AskQuestion(MakeQuestion(text, caption, icon, taskBar));
  g_disguiseAsking = false;
  return answer;
}

// 1 means stay disguised. When no question is wanted, the `&&` stops before `Ask` and the result
// is 0, which lets the return go ahead.
int TDISGUISE::AskReturn(const char* caption, int icon, bool taskBar) {
  return WantsQuestion() && Ask(ReturnQuestion(), caption, icon, taskBar) == kAnswerNo ? 1 : 0;
}

int TDISGUISE::AskQuit(const char* caption, int icon, bool taskBar) {
  return WantsQuestion() && Ask(QuitQuestion(), caption, icon, taskBar) == kAnswerNo ? 1 : 0;
}

bool TDISGUISE::BeforePresent() {
  DisguiseHost().ClearBlack();
  return true;
}

TDISGUISE_BLACK::TDISGUISE_BLACK() : TDISGUISE("", kIconSmall) {}

question_t MakeQuestion(const std::string& text, const char* caption, int icon, bool taskBar) {
  question_t question;
  question.text = text;
  // A disguise being built takes precedence over the one in the slot; with neither, the product
  // caption is used.
  const TDISGUISE* owner = g_disguiseUnderConstruction ? g_disguiseUnderConstruction : ActiveSlot().get();
  if (caption)
    question.caption = caption;
  else if (owner && owner->has_caption())
    question.caption = owner->caption();
  else
    question.caption = GetProductCaption();
  question.icon = icon ? icon : kIconSmall;
  question.taskBar = taskBar;
  return question;
}

// ---- the editor ----

notepad_t::notepad_t(bool fullScreen) : TDISGUISE(EditorCaption().c_str(), kIconEditor), fullScreen_(fullScreen) {}

// Runs before the base destructor, so the memo is saved before the title and sound come back.
notepad_t::~notepad_t() { End(); }

void notepad_t::Open() {
  if (loaded_) return;
  font_.Set(kEditorFontHeight);
  text_ = LoadMemo();
  loaded_ = true;
}

// Only prepares the question; the result arrives later through `Answer`. Until then, and after a
// Yes, further commands are dropped, so a pending question is not replaced.
void notepad_t::Command(int id) {
  if (ended_ || asking_) return;
  if (id != kCommandToggle && id != kCommandUndo && id != kCommandEditorQuit) return;
  askingQuit_ = id == kCommandEditorQuit;
  // The full-screen editor's questions carry its short caption; the windowed one's the disguise's.
  std::string shortCaption = EditorShortCaption();
  question_ = MakeQuestion(askingQuit_ ? QuitQuestion() : ReturnQuestion(),
                           fullScreen_ ? shortCaption.c_str() : nullptr, kIconEditor, false);
  asking_ = true;
}

void notepad_t::Answer(int button) {
  if (!asking_) return;
  asking_ = false;
  // Any button but Yes just clears the pending question, and the editor goes on.
  if (button != kAnswerYes) return;
  ended_ = true;
  if (askingQuit_) {
    quitting_ = true;
    // Posted, not sent, so this call returns before the close message is handled.
    DisguiseHost().PostCloseNow();
  }
}

// Does nothing unless `Open` has loaded the memo, so text that was never loaded cannot overwrite
// the stored one; a second call does not save again.
void notepad_t::End() {
  if (!loaded_) return;
  loaded_ = false;
  SaveMemo(text_);
  font_.Release();
}

// ---- toggling ----

TDISGUISE* ActiveDisguise() { return ActiveSlot().get(); }

void EndDisguise() { ActiveSlot().reset(); }

// False only when the player declines to return; starting a disguise gives true, even when the
// black screen replaces the editor.
bool ToggleDisguise() {
  if (TDISGUISE* active = ActiveSlot().get()) {
    if (active->AskReturn() == 1) return false;
    return active->Close();
  }
  disguise_host_t& host = DisguiseHost();
  const bool windowed = host.Windowed();
  const int kind = windowed ? host.WindowKind() : host.FullScreenKind();
  if (kind == kKindEditor) {
    std::unique_ptr<notepad_t> editor;
    if (windowed)
      editor = std::make_unique<TDISGUISE_NOTEPAD_WINDOW>();
    else
      editor = std::make_unique<TDISGUISE_NOTEPAD_FULLSCREEN>();
    // Taken before the move empties `editor`; the object itself stays where it is, now owned by
    // the slot.
    notepad_t& shown = *editor;
    ActiveSlot() = std::move(editor);
    // The editor runs until the player returns or quits; the disguise ends with it.
    const bool ran = host.RunEditor(shown);
    // Must come before the black screen is built below: assigning over a live editor would run its
    // destructor after the new constructor and bring the game's title and sound back.
    ActiveSlot().reset();
    if (ran) return true;
  }
  // The notification-area icon (kind 2) cannot start: the platform's windows have no such area. The
  // black screen stands in for it, as for any kind that cannot start; the stored kind is kept.
  ActiveSlot() = std::make_unique<TDISGUISE_BLACK>();
  return true;
}

// ---- the frame's view ----

bool disguise_frame_t::Active() { return ActiveSlot() != nullptr; }
bool disguise_frame_t::MayPresent() { return ActiveSlot() ? ActiveSlot()->BeforePresent() : true; }

int disguise_frame_t::OfferMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                   win32::LPARAM lParam) {
  return ActiveSlot() ? ActiveSlot()->WindowMessage(window, message, wParam, lParam) : 1;
}

int disguise_frame_t::OnClose() {
  // 2 tells the caller that no disguise is active. With one, a wanted question answered No gives
  // 1, and Yes or no question gives 0.
  if (!ActiveSlot()) return 2;
  // 1 keeps the game; anything else ends it at once, without the game's own question.
  return ActiveSlot()->AskQuit() == 1 ? 1 : 0;
}

void InstallDisguise() { GetFrameServices().disguise = std::make_shared<disguise_frame_t>(); }

}  // namespace disguise
