#pragma once
// The adventure's services behind the seams of the "Script" process: the two
// message-window records with their frames, canvases, fonts and background
// bands, the click-wait icon, the text typed out through the glyph queue, the
// voices and the adventure's sound table, the adventure effects of the effect
// table, and the reset of all of it. The backlog, the buttons, auto and skip,
// the script commands and the link areas keep the seams' defaults here; they
// join by overriding those virtual methods.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureState.h"
#include "adv/CharacterVoiceSettings.h"
#include "adv/D3DMessageFont.h"
#include "adv/MessageCanvas.h"
#include "adv/MessageFontStyle.h"
#include "adv/MessageTextLayout.h"
#include "adv/MessageWindow.h"
#include "adv/ReadingComforts.h"
#include "adv/StandingPicture.h"
#include "app/dx/D3DPlane.h"
#include "engine/Sprite.h"

class CLayer;
class DSSound;
class CScriptProcess;

/// One message window's record.
struct MessageWindowRecord {
  std::string frameName;       ///< empty: "message"; "*": no frame
  std::string frameAlternate;  ///< the background picture; empty: "MsgBack.png"; "*": none
  std::shared_ptr<ISprite> frame;
  MessageGeometry geometry;
  bool geometrySet = false;
  MessagePoint point3{-1, -1};  ///< the background's place when set
  D3DPlane* background = nullptr;
  MessageCanvas canvas;
  D3DPlane* face = nullptr;
  bool faceOnRight = false;
  std::shared_ptr<D3DMessageFont> font;
  std::shared_ptr<D3DMessageFont> rubyFont;
  FontStyle fontOverride;
  int32_t fontSize = 0;  ///< the height `_font` set; 0 while the window uses the default size
  bool overrideFollowsBase = true;
  uint32_t textColour = 0xFFFFFFFF;
  int linesOnPage = -1;
  std::string speakerName;
  std::vector<std::string> pendingTexts;
};

/// The flags word of a `_font` override whose weight differs from the alternative style's.
inline constexpr uint32_t kFixedCachedFontFlags = font_flag::kNoAnsiSheet | font_flag::kAllThroughCache;
/// `_font` heights above this are no font size (the scale came from a script); the style's height stays.
inline constexpr double kLargestFontOverride = 1024;
/// The style record `_font` copies when it names a face: the proportional Gothic of the font table.
const FontStyle& AlternativeMessageStyle();

/// The click-wait icon's state word bits.
inline constexpr uint32_t kIconNoSprite = 0x1;
inline constexpr uint32_t kIconGlyphShown = 0x2;

class AdventureServices : public ReadingAdventureSeams {
 public:
  AdventureServices();
  ~AdventureServices() override;

  // ---- the seams this part fills ----
  bool MayTakeInput() override;
  void UpdateEffects(double dt) override;
  void DrawEffects() override;
  void EnsureClickWaitIcon() override;
  bool UpdateWindowInput(double dt, bool consumed) override;
  void UpdateText(double dt) override;
  bool EndPageWaitBySkip() override;
  void DrawWindows() override;
  void ClearScreenExtras() override;
  void ResetOthers() override;
  void PlaySoundEffect(const std::string& name, int32_t volume) override;
  void PostKeyDown(uint32_t key) override;
  /// While link areas exist the pad is turned into key-downs sent to the main window: Return for pad
  /// buttons 0 and 3, the arrows for the stick past its dead zone, first at once, then repeated.
  void PadToKeys(double dt) override;
  bool SkipPadButtonPressed() override;
  uint32_t PadRepeatKey = 0;
  double PadRepeatTime = 0;
  void ResetWindowRecords() override;
  void RequestFrameRerun() override;
  bool IsVoicePlaying() override;
  int StopVoices() override;
  void EndPageWaitByTime() override;
  void EndPageWaitByAuto() override;
  void StopMusic() override;
  /// The next `_playmusic` plays even the music already playing.
  void SetMusicStartMark() override;
  /// Every list menu is hidden (a shown choice holds the script until it is decided).
  bool AllListMenusHidden() override;
  bool ListMenuCurrent() override;

  // ---- message window ----
  MessageWindowRecord& Current() { return Windows[CurrentIndex()]; }
  int CurrentIndex() const;
  MessageView View() const;
  /// The lengths of the message font, whose size is set for the 1024 x 576 picture, at the picture's scale: a
  /// picture drawn smaller keeps its 33 columns of text inside it.
  MessageMetrics Metrics() const;
  /// Makes the current window's frame (and, for the lower window, the buttons) and its geometry.
  bool EnsureMessageWindow();
  void ShowMessageWindow(bool instant);
  void HideMessageWindow(bool instant);
  void ShowMessageWindowNow();
  /// Sets the alpha of both background planes from the fade.
  void UpdateMessageWindowFade();
  /// Runs the update hooks of the background and text planes of both windows.
  void UpdateMessagePlanes();
  bool IsMessageWindowInteractive();
  void CreateClickWaitIcon();
  void DrawClickWaitIcon();
  void SetClickWaitIconVisible(bool visible);
  /// `_page` ends a page: timers cleared, page wait on, icon shown.
  void StartPageWait();
  /// Clears link areas, window records, buttons, icon, balloon and the font caches.
  void ResetMessageWindow();
  /// One window record back to its start.
  void ResetWindowRecord(int window);
  /// `InitScriptVars`: the script variables anew and the script's "initialized".
  void InitScriptVars(bool newGame);

  // ---- canvas and fonts ----
  bool BeginMessageRender();
  void EndMessageRender();
  /// The current window's message font, made when missing.
  std::shared_ptr<D3DMessageFont> EnsureMessageFont();
  /// A new message style: both windows' fonts remade (old kept on failure), overrides that follow it copied.
  void RefreshMessageFont(const MessageFontStyle& style);
  /// The current window's ruby font, made once.
  std::shared_ptr<D3DMessageFont> RubyFont();

  // ---- text ----
  /// Prints a name line (when not empty) and an already expanded text on the current window's page; the
  /// script command keeps the page's auto wait. False when a line failed or the canvas could not be used.
  bool PrintMessageLines(const std::string& name, const std::string& text);
  /// A new speaker begins a new page: the current window's canvas is cleared and its face released.
  void ClearPageAndFace();
  /// `_frame`: the current window's frame and background names (kept when forced and unchanged); both
  /// windows' frames, backgrounds and buttons are made again with their geometry.
  void SetMessageFrame(const std::string& frame, const std::string& back, bool force);
  /// `_font`: the current window's font override and text colour (weight below 0 keeps the style's).
  void SetMessageFont(float scale, int32_t weight, bool italic, bool underline, bool strikeout,
                      const std::string& face, int32_t red, int32_t green, int32_t blue);

  // ---- standing pictures ----
  /// `_stand`'s native side on the kind-1 layers: the slot rules run on the pictures standing now and
  /// their changes (positions, effect lists, removals, loads) go to the layers; the layer or null.
  CLayer* Stand(const std::string& name, int slot, double time, int curve);
  StandingPictures Stands;
  /// `_face`'s native side: the current window's face picture ("face\" + name), or none.
  void ShowFace(const std::string& name);

  // ---- voices and sounds ----
  void LoadVoiceSettings();
  bool PlayVoice(const std::string& name);
  double GetVoiceTime(const std::string& name);
  /// Releases every sound of the adventure's sound table.
  void StopAdventureSounds();

  // ---- state ----
  MessageWindowRecord Windows[2];
  MessageWindowStates States;
  TextState Text;
  MessageFontStyle MessageStyle;
  uint32_t WindowColour = 0xC8FFFFFF;
  std::shared_ptr<ISprite> Icon;
  uint32_t IconState = 0;
  bool IconEnabled = true, IconFollowsText = false, IconGlyph = false;
  std::shared_ptr<CharacterVoiceSettings> Voices;
  /// The channels of `_playsound`.
  std::map<int, std::shared_ptr<DSSound>> Sounds;
  /// An advance that came while the text was being revealed; the voice wait left by the text.
  bool AdvancePending = false;
  double VoiceWait = 0;
  bool StickDownLatch = false;
  /// Whether "message" and "plov" exist (looked up once; -1 not yet).
  int MessageFrameExists = -1, PlovExists = -1;

 private:
  void SyncStates();
  void StoreFade();
  /// Shows the hidden window again on its waiting page, for the key or click that asked and nothing else:
  /// the window gives the scene's input back to the page, and the presses of this poll, which came before,
  /// are spent.
  void BringWindowBack();
  void ComputeGeometry(MessageWindowRecord& w, int window);
  void DrawWindow(int window, bool* drawn);
  void DrawText(int window);
  bool PrintMessageLine(const std::string& source, size_t* position, uint32_t* colour, bool isName,
                        bool firstLine);
};

/// The installed services, or null before `InstallAdventureServices`.
AdventureServices* AdvServices();
/// Makes the one services object (once) and installs it as the adventure seams.
AdventureServices& InstallAdventureServices();
/// Drops the services object (tests; the seams go back to the defaults).
void ReleaseAdventureServices();

/// `LoadScriptData`: the script variables from a saved "SCR " block of `available` bytes; the end of the
/// block, or null (logged) when it is rejected.
const uint8_t* LoadScriptData(const uint8_t* block, size_t available);
/// `DumpAdventureInfo`: the information report in the log.
void DumpAdventureInfo();
