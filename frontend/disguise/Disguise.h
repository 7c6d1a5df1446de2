#pragma once
// The screen disguise: F1 hides the game behind a black screen or a fake
// text editor holding the player's memo, with the sound muted, the music
// paused and the caption and icon swapped; F1 again asks a disguised
// question and brings the game back. One disguise at most is active.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "app/WindowFont.h"

namespace disguise {

/// Icons: the small one of the black screen (and of any question without its own) and the editor's.
inline constexpr int kIconSmall = 237;
inline constexpr int kIconEditor = 243;
/// Commands: F1, the editor's "終了(&X)" and its "元に戻す(&R)".
inline constexpr int kCommandToggle = 41033;
inline constexpr int kCommandEditorQuit = 41003;
inline constexpr int kCommandUndo = 41038;
/// The question box's buttons.
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
/// The disguise kinds of "WindowDisguiseType" and "FullScreenDisguiseType".
inline constexpr int kKindEditor = 1;
inline constexpr int kKindTray = 2;
/// The sound limit while muted (hundredths of a decibel).
inline constexpr int32_t kMutedSoundLimit = -10000;
/// The editor's text height before the display's factor.
inline constexpr int kEditorFontHeight = 14;

/// The texts (CP932).
std::string ReturnQuestion();  ///< "戻しますか？"
std::string QuitQuestion();    ///< "終了しますか？"
std::string EditorCaption();   ///< "無題 - メモ帳"
std::string EditorShortCaption();  ///< "メモ帳"

/// A disguised Yes/No question as the box shows it: the rules of `DisguiseMessageBox` applied.
struct question_t {
  std::string text;     ///< CP932
  std::string caption;  ///< CP932
  int icon = kIconSmall;
  bool taskBar = false;
};

/// The editor's menu: its pop-ups with their items (CP932 texts, "&" kept; id 0 for an inert pop-up).
struct editor_menu_item_t {
  std::string text;
  int id = 0;
};
struct editor_menu_t {
  std::string text;
  std::vector<editor_menu_item_t> items;
};
const std::vector<editor_menu_t>& EditorMenu();

class notepad_t;

/// What the disguise reaches of the window, the sound, the music and the dialogs. The default is the
/// real program's; tests install a fake.
class disguise_host_t {
 public:
  virtual ~disguise_host_t() = default;
  /// The game is in a window rather than full screen.
  virtual bool Windowed();
  virtual std::string Caption();
  virtual void SetCaption(const std::string& cp932);
  virtual int ClassIcon();
  virtual void SetClassIcon(int id);
  virtual int32_t SoundLimit();
  virtual void SetSoundLimit(int32_t limit);
  virtual int MusicCeiling();
  /// Sets the ceiling and sends the current music volume again, so the music follows it at once.
  virtual void SetMusicCeiling(int ceiling);
  virtual void PauseMusic(bool pause);
  /// Shows the disguised Yes/No box; 6 or 7 (No the default). A box that cannot be shown falls back
  /// to the system's message box.
  virtual int AskQuestion(const question_t& question);
  /// Shows the editor over the main window until it ends (the game paused); false when it cannot.
  virtual bool RunEditor(notepad_t& editor);
  /// Clears the frame to opaque black.
  virtual void ClearBlack();
  /// Ends the program at once (message 1034).
  virtual void PostCloseNow();
  /// The settings' kinds.
  virtual int WindowKind();
  virtual int FullScreenKind();
};
disguise_host_t& DisguiseHost();
/// Installs a host; null puts the real one back.
void SetDisguiseHost(std::shared_ptr<disguise_host_t> host);

/// The common disguise: saves and mutes the sound and music and swaps the caption and icon while it
/// lives; the destructor undoes it all in reverse.
class TDISGUISE {
 public:
  /// caption: null leaves the window's caption alone.
  TDISGUISE(const char* caption, int icon);
  virtual ~TDISGUISE();
  TDISGUISE(const TDISGUISE&) = delete;
  TDISGUISE& operator=(const TDISGUISE&) = delete;

  virtual bool WantsQuestion() { return true; }
  /// Ends the active disguise; true.
  bool Close();
  /// 1 when the player answered No (the disguise stays), else 0.
  virtual int AskReturn(const char* caption = nullptr, int icon = 0, bool taskBar = false);
  virtual int AskQuit(const char* caption = nullptr, int icon = 0, bool taskBar = false);
  virtual int ShowCommand(int command) { return command; }
  /// After a frame is drawn: whether it is presented.
  virtual bool BeforePresent();
  /// Offered every message of the main window first; 0 when consumed.
  virtual int WindowMessage(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 1; }

  /// The caption the window got (none: the window's own was kept).
  bool has_caption() const { return hasCaption_; }
  const std::string& caption() const { return caption_; }

 protected:
  /// The question with the box's rules applied.
  int Ask(const std::string& text, const char* caption, int icon, bool taskBar);

 private:
  int32_t savedSoundLimit_ = 0;
  int savedMusicCeiling_ = 0;
  bool hasCaption_ = false;
  std::string caption_;
  std::string savedCaption_;
  int savedIcon_ = 0;
};

/// The black screen: an empty caption, every frame cleared to black before it is shown.
class TDISGUISE_BLACK : public TDISGUISE {
 public:
  TDISGUISE_BLACK();
};

/// The fake text editor; the memo is loaded when it opens and saved when it ends. Its questions are
/// asked over it: a request opens one, which the editor's view shows until the player answers.
class notepad_t : public TDISGUISE {
 public:
  explicit notepad_t(bool fullScreen);
  ~notepad_t() override;
  bool full_screen() const { return fullScreen_; }
  /// Nothing drawn meanwhile is shown.
  bool BeforePresent() override { return false; }

  /// The edit box's text (UTF-8, CR LF line ends).
  std::string& text() { return text_; }
  /// The editor opens: the memo is loaded (once).
  void Open();
  /// A command of its menu or keys: F1 and "元に戻す" ask to return, "終了" asks to quit; nothing while
  /// a question is open.
  void Command(int id);
  /// The window's close request: asks to quit.
  void CloseRequest() { Command(kCommandEditorQuit); }
  /// The open question (null: none).
  const question_t* question() const { return asking_ ? &question_ : nullptr; }
  /// The player's answer to the open question (6 Yes, anything else No).
  void Answer(int button);
  /// The editor ends: the memo is saved when it was loaded.
  void End();
  /// The editor has ended (returned or quitting).
  bool ended() const { return ended_; }
  /// It ended because the player quits the game.
  bool quitting() const { return quitting_; }
  /// The menu font of the edit box.
  CWindowFont& font() { return font_; }

 private:
  bool fullScreen_;
  std::string text_;
  bool loaded_ = false;
  bool ended_ = false;
  bool quitting_ = false;
  bool asking_ = false;
  bool askingQuit_ = false;
  question_t question_;
  CWindowFont font_;
};

/// The editor over a windowed game.
class TDISGUISE_NOTEPAD_WINDOW : public notepad_t {
 public:
  TDISGUISE_NOTEPAD_WINDOW() : notepad_t(false) {}
};
/// The editor over a full-screen game: its questions carry the short caption.
class TDISGUISE_NOTEPAD_FULLSCREEN : public notepad_t {
 public:
  TDISGUISE_NOTEPAD_FULLSCREEN() : notepad_t(true) {}
};

/// The active disguise (null: none).
TDISGUISE* ActiveDisguise();
/// F1 (and "元に戻す" while active): ends the active disguise after its question, or starts the kind
/// the settings choose (the black screen when that kind cannot start). True when the state changed.
bool ToggleDisguise();
/// Ends any disguise without a question (shut-down, tests).
void EndDisguise();

/// The disguise's box rules: owner's caption, else the disguise's, else the product caption; icon
/// given, else 237.
question_t MakeQuestion(const std::string& text, const char* caption, int icon, bool taskBar);

/// The frame step's and window procedure's view of the active disguise.
class disguise_frame_t : public FrameDisguise {
 public:
  bool Active() override;
  bool MayPresent() override;
  int OfferMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
  int OnClose() override;
};

/// Fills the frame step's disguise seam (start-up).
void InstallDisguise();

}  // namespace disguise
