/*
 * Answers the calls that scripts make by passing them on to the program's subsystems. A call
 * arrives as a virtual function of RecordingScriptApi; where GameScriptApi overrides it, the code
 * here runs instead of the base's. The class declares no data of its own: variables live in the
 * two script variable maps, lots in one shared table, and settings in the registry and the
 * program's settings, so what one call leaves behind is there for the next. Two orders matter: a
 * script runner must exist before include can work, and setlot has to fill the table before getlot
 * draws from it.
 */
#pragma once
// The game's script operations: the families whose subsystems exist run for
// real (variables, include, registry, random numbers, lots, client size, the
// two encodings, the online functions, and the functions with fixed
// answers); every other call still reaches the recording stand-in until its
// subsystem overrides it here.

#include "script_api/RecordingScriptApi.h"

/// Registry values under "main" that scripts may read but never write: the
/// network consent, the update switch, the account and the pad choice.
inline constexpr const char* kScriptProtectedSettings[] = {"ConnectNetwork", "AutoUpdate", "UserAccount",
                                                           "PadIdentity", "PadState"};
/// The sub-key of the scripts' own registry values.
inline constexpr char kScriptRegistryKey[] = "Main";
/// The fixed design size of the scripts' coordinates.
inline constexpr int32_t kDesignClientWidth = 1024;
// Together with the width this is a 16:9 area, as 1024 x 9 = 576 x 16 = 9216. A window 1280 wide
// stands to it as 1280 / 1024 = 1.25.
inline constexpr int32_t kDesignClientHeight = 576;
/// The message font size at the design size.
inline constexpr int32_t kMessageFontDesignSize = 20;
/// `_UrlEncode` keeps at most this many bytes less one.
inline constexpr size_t kUrlEncodeLimit = 4095;

// Each function is marked override, so a signature that drifts from the base stops the build.
// Without the mark, a changed parameter type would declare a new function and the script's calls
// would quietly go on to the base's version. Change a signature in both classes together, down to
// float against double.
class GameScriptApi : public RecordingScriptApi {
 public:
  // ---- picture layers, effects, transitions, curtain and system flags (the adventure layer) ----
  void setbgcolor(int32_t red, int32_t green, int32_t blue) override;
  // The colour is passed as integers with alpha ahead of red, green and blue, the same order as in
  // layer. The scene object calls further down take floats and put that component last.
  void effect(int32_t kind, double x, double y, int32_t alpha, int32_t red, int32_t green, int32_t blue,
              const char* layer, double time, int32_t curve) override;
  void layer(const char* picture, const char* layer, int32_t alpha, int32_t red, int32_t green, int32_t blue,
             int32_t order, double width, double height) override;
  void sprite(const char* file, const char* name, double x, double y, const char* animation, bool loop) override;
  // Inside member functions the plain name finds this member before the C library's rename, so
  // renaming a file there needs ::rename.
  void rename(const char* layer, const char* new_name) override;
  // The time is a float here but a double in curtain and capture. The difference belongs to the
  // base's signature and cannot be evened out in this class alone.
  void trans(const char* layer, const char* rule, float time) override;
  void capture(const char* layer, const char* source, int32_t order, double scale, double interval) override;
  void curtain(bool show, double time) override;
  bool SetSystemFlag(int32_t n, bool on) override;
  bool GetSystemFlag(int32_t n) override;

  // ---- messages, choices, links, save points, music, sounds, movie, save and load (the adventure) ----
  bool text(const char* text) override;
  void name(const char* name) override;
  // In the body the parameter hides the function of the same name; a call to the function from
  // there needs this->page. The same holds for text, name, layer, frame and volume.
  void page(int32_t page, double wait, bool mark) override;
  int32_t wait(const char* name, double time, bool flag) override;
  // Unlike wait, it takes no name and returns nothing, so a script gets no result to branch on.
  void strict_wait(double time, bool flag) override;
  void setlink(const char* sprite, int32_t code, const char* name1, const char* name2, const char* name3,
               const char* name4, const char* name5) override;
  void startlink(bool cancelable, const char* cursor) override;
  void playmusic(int32_t number, uint32_t loop, int32_t volume) override;
  void stopmusic() override;
  // Volume comes before loop here, but loop before volume in playmusic. Both are integers and
  // convert silently, so swapped arguments compile without an error.
  void playsound(const char* file, const char* channel, int32_t volume, uint32_t loop) override;
  void stopsound(const char* channel) override;
  void select(int32_t id, bool flag, int32_t cursor, const char* text1, const char* text2, const char* text3,
              const char* text4, const char* text5, const char* text6, const char* text7, const char* text8,
              const char* text9, const char* text10, const char* text11, const char* text12, const char* text13,
              const char* text14, const char* text15, const char* text16) override;
  void param(const char* text, int32_t code, const char* extra) override;
  // Has sixteen label places, as many as select has texts. Each place is a separate parameter, so
  // changing the number means changing the base's signature as well.
  void branch(int32_t index, const char* label1, const char* label2, const char* label3, const char* label4,
              const char* label5, const char* label6, const char* label7, const char* label8, const char* label9,
              const char* label10, const char* label11, const char* label12, const char* label13,
              const char* label14, const char* label15, const char* label16) override;
  void save(const char* caption, const char* label, bool autosave) override;
  void abort_save_point() override;
  bool playmovie(const char* name) override;
  void SetMemory(const char* name) override;
  /// `_OpenConfig`: the settings dialog at its sound tab.
  void OpenConfig() override;
  void SaveGameFile(int32_t slot, int32_t ask) override;
  bool SaveMenu() override;
  bool LoadMenu() override;
  // Returns nothing, whereas LoadMenu returns a bool; a script cannot learn the outcome from this
  // call itself.
  void LoadGameFile(int32_t slot, int32_t ask) override;
  void LoadGameData(int32_t slot, bool warn) override;
  void SetMenuPos(float x, float y) override;
  // The a component leads, while OBJ_SetColor takes it last and as a float, so an argument list
  // cannot be copied from one call to the other.
  void SetMenuColor(int32_t a, int32_t r, int32_t g, int32_t b) override;
  void SetMenuDefaultFrame(const char* name) override;
  void fadesound(const char* channel, int32_t volume, double time) override;
  void volume(int32_t volume, double time) override;
  void stopvoice() override;
  bool waitmovie() override;
  void stopmovie() override;
  void clear(const char* layer) override;
  void priority(const char* layer, int32_t priority) override;
  bool is_exist(const char* name, int32_t kind) override;
  // ---- the title's data, seen flags and items ----
  bool LoadTitleScranbleData(const char* name) override;
  bool LoadTitleNameData(const char* name) override;
  bool LoadTitleBalloonData(const char* name) override;
  bool LoadTitlePageData(const char* name) override;
  bool LoadTitleFlagData(int32_t save) override;
  bool CheckFlag(const char* name) override;
  int32_t GetSave99Flag(int32_t index) override;
  void SetSave99Flag(int32_t index, int32_t value) override;
  void InitTitle() override;
  void BeginAddTitleItem() override;
  void AddTitleItem(const char* item_pattern, int32_t number, const char* animation_pattern) override;
  void EndAddTitleItem() override;
  void CaptureTitle() override;
  void ExecTitle() override;
  void ExitTitle() override;
  void InitMouse() override;
  void ActiveMouse() override;
  void CallVisual(int32_t index, const char* text1, const char* text2, const char* text3) override;
  void MeMenu(int32_t index, const char* text1, const char* text2, const char* text3, const char* text4,
              const char* text5, const char* text6, const char* text7, const char* text8) override;
  void MeCall(int32_t part, const char* label) override;
  void SetTitleMode(int32_t mode) override;
  void SetTitlePageMax(int32_t count) override;
  void SetTitlePage(int32_t page) override;
  void BackTitlePage() override;
  void NextTitlePage() override;
  int32_t GetTitleMode() override;
  int32_t GetTitlePage() override;
  // ---- the ambient particle scene ----
  void SceneRelease() override;
  void SceneExec(bool warm) override;
  void SceneSetInfo(int32_t kind, double a, double b, double rate, const char* texture) override;
  void SceneSetArea(double width, double top, double bottom) override;
  void SceneSetCamera(double seconds, double yaw, double pitch, double roll) override;
  void SceneSetFov(double angle) override;
  // ---- the staff roll ----
  bool BeginStaffroll(const char* file, bool dark) override;

  // ---- variables and include ----
  int32_t GetVar(const char* name) override;
  // Reinterprets the slot's bits and converts nothing. After SetVar stores 1, this reads the
  // smallest positive double, about 4.9e-324, and not 1.0. A script has to read a variable with
  // the getter that matches its last setter.
  double GetVarF(const char* name) override;
  // Creates the variable or replaces its whole slot, so no half of an earlier double remains. A
  // null name is ignored.
  void SetVar(const char* name, int32_t value) override;
  void SetVarF(const char* name, double value) override;
  // Tells a stored 0 from a missing variable, which GetVar cannot do because it answers 0 for
  // both. A null name gives false.
  bool HasVar(const char* name) override;
  // Empties the whole global map, names included, so HasGlobalVar is false for each of them
  // afterwards. The script variables are a separate map and keep their values.
  void InitGlobalVar() override;
  int32_t GetGlobalVar(const char* name) override;
  // Global values are written and read by scripts as integers; there is no counterpart to SetVarF
  // here. They are also left out of the block that SaveScriptVars writes, so loading such a block
  // does not bring them back.
  void SetGlobalVar(const char* name, int32_t value) override;
  bool HasGlobalVar(const char* name) override;
  // Returns false while there is no runner. Otherwise the name is resolved to a script file path
  // and handed to LoadScript, which runs a file once per Lua state: a second include of the same
  // file does not run it again. No frame is pushed, so the calling script stays the current one.
  bool include(const char* name) override;

  // ---- registry, random numbers, lots, client size ----
  int32_t getregistry(const char* name) override;
  // Walks kScriptProtectedSettings and compares without regard to ASCII case, so "autoupdate" is
  // refused just like "AutoUpdate"; a new protected name needs only an entry in that array. A
  // refusal is logged and the value left as it was, but the script gets no result. Negative
  // numbers survive the trip: -1 is written as 0xFFFFFFFF and getregistry casts it back to -1.
  void setregistry(const char* name, int32_t value) override;
  int32_t random(int32_t a, int32_t b) override;
  float frandom(float a, float b) override;
  void clearlot() override;
  // Appends an entry without looking for an equal value: setlot(5, 1) followed by setlot(5, 2)
  // leaves two entries for 5. The table is shared and setlot does not empty it, so a new set of
  // lots has to begin with clearlot, or the old entries remain in the draw.
  void setlot(int32_t value, int32_t weight) override;
  int32_t totallot() override;
  int32_t getlot() override;
  // Comes from the program's settings and can differ from the constant that ClientWidthBase
  // returns. Layout in design coordinates belongs with the base size, placement in the real window
  // with this one.
  int32_t ClientWidth() override;
  int32_t ClientHeight() override;

  // ---- encodings for requests ----
  std::string EncodeBase64(const char* text, bool escape) override;
  // The limit passed along bounds the result to 4094 bytes, whereas EncodeBase64 hands over the
  // full length of its text. Longer text has to be split by the caller before encoding.
  std::string UrlEncode(const char* text) override;

  // ---- online services ----
  bool IsLogin() override;
  // The optional keeps a missing parameter apart from one whose value is an empty string.
  std::optional<std::string> GetLoginParam(const char* key) override;
  // A plain string is all that comes back, so there is no separate channel for an error as there
  // is in GetLoginParam.
  std::string RequestGameServer(const char* path, const char* query) override;
  void ShowWebSite(int32_t page, const char* address) override;

  // ---- the system: screen, settings, restart, a fresh start of the variables, quit ----
  int32_t VisualWidth() override;
  int32_t VisualHeight() override;
  bool IsFullScreen() override;
  void ChangeScreen() override;
  bool IsEffectSkip() override;
  bool IsHSceneSkip() override;
  void InitVar(bool all) override;
  void FromStartScript() override;
  void QuitGame(bool at_once) override;

  // ---- fixed answers ----
  int32_t ClientWidthBase() override { return kDesignClientWidth; }
  // Does not depend on the settings, so scripts can treat both base sizes as constants.
  int32_t ClientHeightBase() override { return kDesignClientHeight; }
  // As an example of the packing, major 1, minor 2 and revision 3 give 1 x 256 + 2 x 10 + 3 = 279.
  // Scripts that compare versions rely on this order, with the major number weighing most.
  int32_t GetVersion() override;
  bool ImportMenu() override { return false; }
  bool ExportMenu() override { return false; }
  bool IsAvailableImport() override { return false; }
  bool IsAvailableExport() override { return false; }
  // The text is passed as an argument to a "%s" format, so a percent sign in a script's message is
  // printed and not taken as a format directive.
  void DispDebugMsg(const char* text) override;
  double GetTimer() override;
  // Script branches that depend on this answer being true are never entered through this class.
  bool IsDebug() override { return false; }
  bool IsSkipBattle() override { return false; }
  bool IsSkipTrain() override { return false; }
  // A NaN is unequal to everything, itself included, so a script cannot recognise this value with
  // an equality test.
  double NaN() override { return g_scriptNaN; }
  // The empty body is deliberate in effect: it ends the call here, where removing the override
  // would send it to the base's version. The parameter has no name because it is not used.
  void CaptureVisual(int32_t) override {}
  void discard_takeover_param_() override {}

  // ---- the battle record: the retry copy and the party's unit data ----
  void store_retry_data_() override;
  bool restore_retry_data_() override;
  void discard_retry_data_() override;
  void inherit_unit_data_() override;
  void delete_unit_data_() override;
  void terminate_battle_() override;
  void delete_battle_cache_() override;
  // ---- the battle process: creation and the operations on the running battle ----
  bool create_battle_(const char* key) override;
  bool load_battle_stage_(int32_t stage, bool alternative) override;
  bool load_battle_field_(const char* path) override;
  bool show_battle_() override;
  bool run_battle_() override;
  bool request_next_one_battle() override;
  // ---- the game data of the battle record, the difficulty and the running battle ----
  int32_t get_mk_data_i_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t unused) override;
  // The three getters differ in their return type and share one argument list. The last argument
  // is called unused, but it must stay, because the base's signature has it.
  double get_mk_data_f_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t unused) override;
  std::string get_mk_data_s_(int32_t selector, int32_t k1, int32_t k2, double k3, int32_t unused) override;
  // The value sits between the selector and k1, so the keys are one place further along than in
  // the getters. The setters also end in a double k4 where the getters have an integer.
  int32_t set_mk_data_i_(int32_t selector, int32_t value, int32_t k1, int32_t k2, double k3, double k4) override;
  int32_t set_mk_data_f_(int32_t selector, double value, int32_t k1, int32_t k2, double k3, double k4) override;
  int32_t set_mk_data_s_(int32_t selector, const char* value, int32_t k1, int32_t k2, double k3,
                         double k4) override;
  // From here to GM_EmuBattleWin the answers are fixed: the void calls do nothing, the bool calls
  // return false and the state is always -1. Arguments are ignored, hence the unnamed parameters.
  // A script that checks these results takes its failure branch.
  void release_himawari_() override {}
  bool capture_battle_() override { return false; }
  bool pre_online_battle_(bool, int32_t, int32_t) override { return false; }
  int32_t pre_online_battle_state_() override { return -1; }
  void discard_pre_online_battle_() override {}
  bool create_online_battle_(const char*) override { return false; }
  bool load_online_battle_stage_() override { return false; }
  bool create_online_unit_data_() override { return false; }
  void delete_online_unit_data_() override {}
  bool show_gift_dialog_(bool) override { return false; }
  void GM_EmuBattleWin() override {}

  // ---- the game menus: the shop list, restoring suspended menus, default names ----
  void GM_ClearItemList() override;
  void GM_AddItemList(int32_t item) override;
  void GM_Restore() override;
  bool GM_InputName(int32_t unit, int32_t variant, const char* text) override;
  bool GM_InputPass() override;
  std::string GM_GetInputName() override;
  // An empty optional means that there is no name to give, which GM_GetInputName with its plain
  // string cannot express.
  std::optional<std::string> GM_GetRandomUnitDefName(int32_t kind) override;
  std::optional<std::string> GM_GetUnitDefName(int32_t kind, int32_t index) override;
  // the party-monster status screen
  bool GM_StatusMenu(int32_t unit) override;
  // the studio and the unit selection
  bool GM_LeaveUnit() override;
  bool GM_SetingUnit() override;
  bool GM_Studio(bool flag) override;
  // ---- the shop and the companion announcements ----
  bool GM_Store() override;
  bool GM_Buy() override;
  bool GM_Sell() override;
  bool GM_CocoonFinal() override;
  int32_t GM_AddUnit(int32_t unit, const char* name) override;

  // ---- message box ----
  void Message(const char* text, bool style, float y) override;

  // ---- the message window's other functions, voice queries, difference pictures, user icons, snapshots ----
  void frame(const char* frame, const char* back, bool force) override;
  void font(float scale, int32_t weight, bool italic, bool underline, bool strikeout, const char* face, int32_t red,
            int32_t green, int32_t blue) override;
  void RecordLog(const char* text, const char* name, const char* voice, const char* face) override;
  void SetEnterCursor(bool shown, bool at_text_end, bool as_character) override;
  int32_t GetTextFontSizeBase() override;
  int32_t GetTextHeightBase() override;
  int32_t GetTextFontSize() override;
  int32_t GetTextHeight() override;
  void SetTextDrawTime(double time) override;
  void SetTextDrawPoint(int32_t x, int32_t y) override;
  void SetTextColumn(int32_t count) override;
  int32_t GetTextColumn() override;
  int32_t GetMsgLength(const char* text) override;
  void SetCancelLabel(const char* label) override;
  // Lets a script tell an absent label from an empty one.
  std::optional<std::string> GetCancelLabel() override;
  bool IsCancelInput() override;
  double getvoicetime(const char* name) override;
  bool is_onceplayvoice(const char* name) override;
  int32_t getvoicevolume(const char* name) override;
  void fadevoice(int32_t volume, double time) override;
  void patch(const char* picture, const char* layer, int32_t x, int32_t y) override;
  int32_t LoadUserIcon(const char* path, int32_t columns, int32_t rows, int32_t size) override;
  void ReleaseUserIcon() override;
  std::string GetUserIconPath() override;
  // Returned by value, so the caller holds its own structure and changing it does not write back
  // through this call.
  USERICONINF GetUserIconInfo() override;
  void request_snapshot_for_save(bool force) override;
  void snapshot_for_save(bool force) override;

  // ---- standing pictures, faces and voices ----
  void stand(const char* name, int32_t slot, double time, int32_t curve) override;
  void face(const char* name) override;
  bool playvoice(const char* name) override;
  // ---- scene objects, director lists and the effect test viewer (the field) ----
  void OBJ_SetActive(int32_t tag, bool on) override;
  void OBJ_SetVisible(int32_t tag, bool on) override;
  void OBJ_SetParam(int32_t tag, int32_t index, int32_t value) override;
  void OBJ_SetPos(int32_t tag, float x, float y, float z) override;
  void OBJ_SetOffset(int32_t tag, float x, float y, float z) override;
  void OBJ_SetScale(int32_t tag, float x, float y, float z) override;
  void OBJ_SetCenter(int32_t tag, float x, float y, float z) override;
  void OBJ_SetAngle(int32_t tag, float yaw, float pitch, float roll) override;
  void OBJ_SetColor(int32_t tag, float r, float g, float b, float a) override;
  void OBJ_SetDirID(int32_t tag, int32_t dir) override;
  void OBJ_SetAnime(int32_t tag, const char* name, bool loop) override;
  void OBJ_SetTimeRate(int32_t tag, double rate) override;
  void OBJ_Backup(int32_t tag) override;
  void OBJ_Restore(int32_t tag) override;
  int32_t OBJ_GetParam(int32_t tag, int32_t index) override;
  // Each component has its own getter, so reading a full position takes three calls with the same
  // tag. Offset, scale and centre work the same way, and colour takes four.
  float OBJ_GetPosX(int32_t tag) override;
  float OBJ_GetPosY(int32_t tag) override;
  float OBJ_GetPosZ(int32_t tag) override;
  float OBJ_GetOffsetX(int32_t tag) override;
  float OBJ_GetOffsetY(int32_t tag) override;
  float OBJ_GetOffsetZ(int32_t tag) override;
  float OBJ_GetScaleX(int32_t tag) override;
  float OBJ_GetScaleY(int32_t tag) override;
  float OBJ_GetScaleZ(int32_t tag) override;
  float OBJ_GetCenterX(int32_t tag) override;
  float OBJ_GetCenterY(int32_t tag) override;
  float OBJ_GetCenterZ(int32_t tag) override;
  float OBJ_GetYaw(int32_t tag) override;
  float OBJ_GetPitch(int32_t tag) override;
  float OBJ_GetRoll(int32_t tag) override;
  float OBJ_GetColorR(int32_t tag) override;
  float OBJ_GetColorG(int32_t tag) override;
  float OBJ_GetColorB(int32_t tag) override;
  float OBJ_GetColorA(int32_t tag) override;
  int32_t OBJ_GetDirID(int32_t tag) override;
  double OBJ_GetAnimeTime(int32_t tag, const char* name) override;
  double OBJ_GetTimeRate(int32_t tag) override;
  // Takes the tag that the other SCD calls do not: none of them names an object, whereas each OBJ
  // call does. What they act on therefore cannot be read from their arguments, and a script's SCD
  // calls should not be reordered as if they stood alone.
  bool SCD_Begin(int32_t tag) override;
  void SCD_End(double time) override;
  int32_t SCD_GetTag() override;
  void SCD_SetTimeRate(double start, double duration, const char* curve, double rate) override;
  void SCD_SetActive(double time, bool on) override;
  // Has a single time, as do the other on/off switches, SCD_SetParam, SCD_SetBackup,
  // SCD_SetRestore and SCD_SetCameraLock. The calls that take a start also take a duration.
  void SCD_SetVisible(double time, bool on) override;
  void SCD_SetRemove(double time, bool on) override;
  void SCD_SetParam(double time, int32_t index, int32_t value) override;
  void SCD_SetPos(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetOffset(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetScale(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetCenter(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetAngle(double start, double duration, const char* curve, float yaw, float pitch, float roll) override;
  void SCD_SetColor(double start, double duration, const char* curve, float r, float g, float b, float a) override;
  // Has a start and a duration but no curve: the animation name stands where the neighbouring
  // calls have the curve. Both are C strings, so a curve name passed here by mistake compiles.
  void SCD_SetAnime(double start, double duration, const char* name, bool loop) override;
  void SCD_SetBackup(double time) override;
  void SCD_SetRestore(double time) override;
  void SCD_SetCameraEye(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetCameraAt(double start, double duration, const char* curve, float x, float y, float z) override;
  void SCD_SetCameraAngle(double start, double duration, const char* curve, float yaw, float pitch,
                          float roll) override;
  void SCD_SetCameraZoom(double start, double duration, const char* curve, float zoom) override;
  void SCD_SetCameraSpeed(double start, double duration, const char* curve, float s1, float s2, float s3,
                          float s4) override;
  void SCD_SetCameraLock(double time, int32_t lock) override;
  void EFFTEST_SetEnable(bool on) override;
  void EFFTEST_Release() override;
  bool EFFTEST_Create(const char* map, const char* sprite) override;
  void EFFTEST_Capture() override;
  bool EFFTEST_Begin() override;
};
