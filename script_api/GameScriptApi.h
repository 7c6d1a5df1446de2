#pragma once
// The game's script operations: the families whose subsystems exist run for
// real (variables, include, registry, random numbers, lots, client size, the
// two encodings, and the functions with fixed answers); every other call still reaches the
// recording stand-in until its subsystem overrides it here.

#include "script_api/RecordingScriptApi.h"

/// Registry values under "main" that scripts may read but never write: the
/// network consent, the update switch, the account and the pad choice.
inline constexpr const char* kScriptProtectedSettings[] = {"ConnectNetwork", "AutoUpdate", "UserAccount",
                                                           "PadIdentity", "PadState"};
/// The sub-key of the scripts' own registry values.
inline constexpr char kScriptRegistryKey[] = "Main";
/// The fixed design size of the scripts' coordinates.
inline constexpr int32_t kDesignClientWidth = 1024;
inline constexpr int32_t kDesignClientHeight = 576;
/// `_UrlEncode` keeps at most this many bytes less one.
inline constexpr size_t kUrlEncodeLimit = 4095;

class GameScriptApi : public RecordingScriptApi {
 public:
  // ---- picture layers, effects, transitions, curtain and system flags (the adventure layer) ----
  void setbgcolor(int32_t red, int32_t green, int32_t blue) override;
  void effect(int32_t kind, double x, double y, int32_t alpha, int32_t red, int32_t green, int32_t blue,
              const char* layer, double time, int32_t curve) override;
  void layer(const char* picture, const char* layer, int32_t alpha, int32_t red, int32_t green, int32_t blue,
             int32_t order, double width, double height) override;
  void sprite(const char* file, const char* name, double x, double y, const char* animation, bool loop) override;
  void rename(const char* layer, const char* new_name) override;
  void trans(const char* layer, const char* rule, float time) override;
  void capture(const char* layer, const char* source, int32_t order, double scale, double interval) override;
  void curtain(bool show, double time) override;
  bool SetSystemFlag(int32_t n, bool on) override;
  bool GetSystemFlag(int32_t n) override;

  // ---- the ambient particle scene ----
  void SceneRelease() override;
  void SceneExec(bool warm) override;
  void SceneSetInfo(int32_t kind, double a, double b, double rate, const char* texture) override;
  void SceneSetArea(double width, double top, double bottom) override;
  void SceneSetCamera(double seconds, double yaw, double pitch, double roll) override;
  void SceneSetFov(double angle) override;

  // ---- variables and include ----
  int32_t GetVar(const char* name) override;
  double GetVarF(const char* name) override;
  void SetVar(const char* name, int32_t value) override;
  void SetVarF(const char* name, double value) override;
  bool HasVar(const char* name) override;
  void InitGlobalVar() override;
  int32_t GetGlobalVar(const char* name) override;
  void SetGlobalVar(const char* name, int32_t value) override;
  bool HasGlobalVar(const char* name) override;
  bool include(const char* name) override;

  // ---- registry, random numbers, lots, client size ----
  int32_t getregistry(const char* name) override;
  void setregistry(const char* name, int32_t value) override;
  int32_t random(int32_t a, int32_t b) override;
  float frandom(float a, float b) override;
  void clearlot() override;
  void setlot(int32_t value, int32_t weight) override;
  int32_t totallot() override;
  int32_t getlot() override;
  int32_t ClientWidth() override;
  int32_t ClientHeight() override;

  // ---- encodings for requests ----
  std::string EncodeBase64(const char* text, bool escape) override;
  std::string UrlEncode(const char* text) override;

  // ---- fixed answers ----
  int32_t ClientWidthBase() override { return kDesignClientWidth; }
  int32_t ClientHeightBase() override { return kDesignClientHeight; }
  int32_t GetVersion() override;
  bool ImportMenu() override { return false; }
  bool ExportMenu() override { return false; }
  bool IsAvailableImport() override { return false; }
  bool IsAvailableExport() override { return false; }
  void DispDebugMsg(const char* text) override;
  double GetTimer() override;
  bool IsDebug() override { return false; }
  bool IsSkipBattle() override { return false; }
  bool IsSkipTrain() override { return false; }
  double NaN() override { return g_scriptNaN; }
  void CaptureVisual(int32_t) override {}
  void discard_takeover_param_() override {}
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
};
