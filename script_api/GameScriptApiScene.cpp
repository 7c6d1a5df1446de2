// The script commands of the ambient particle scene: numbers of the script
// become the scene's floats through the saturating conversion (a script's
// 1e300 must not be an undefined cast); the records and the scene do the rest.

#include "effect/AmbientScene.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApiTypes.h"

void GameScriptApi::SceneRelease() { CSceneMgr::Release(); }

void GameScriptApi::SceneExec(bool warm) { CSceneMgr::Exec(warm); }

void GameScriptApi::SceneSetInfo(int32_t kind, double a, double b, double rate, const char* texture) {
  CSceneMgr::SetInfo(kind, ToScriptFloat(a), ToScriptFloat(b), rate, texture ? texture : "");
}

void GameScriptApi::SceneSetArea(double width, double top, double bottom) {
  CSceneMgr::SetArea(ToScriptFloat(width), ToScriptFloat(top), ToScriptFloat(bottom));
}

void GameScriptApi::SceneSetCamera(double seconds, double yaw, double pitch, double roll) {
  CSceneMgr::SetCamera(seconds, ToScriptFloat(yaw), ToScriptFloat(pitch), ToScriptFloat(roll));
}

void GameScriptApi::SceneSetFov(double angle) { CSceneMgr::SetFov(ToScriptFloat(angle)); }
