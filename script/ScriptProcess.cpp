#include "script/ScriptProcess.h"

#include "app/FrameStep.h"
#include "script/ScriptRunner.h"

namespace {
ScriptProcessBehaviour* g_behaviour = nullptr;
ScriptProcessBehaviour& Behaviour() {
  static ScriptProcessBehaviour plain;
  return g_behaviour ? *g_behaviour : plain;
}
}  // namespace

int ScriptProcessBehaviour::Update(CScriptProcess&, double) {
  // RunScript may release this very process: nothing of it is touched afterwards.
  if (GetScriptRunner()) RunScript();
  return 1;
}

void SetScriptProcessBehaviour(ScriptProcessBehaviour* behaviour) { g_behaviour = behaviour; }

CScriptProcess::CScriptProcess() : CProcess("Script") {}

CScriptProcess::~CScriptProcess() = default;

int CScriptProcess::Update(double elapsedSeconds) { return Behaviour().Update(*this, elapsedSeconds); }

int CScriptProcess::Draw() { return Behaviour().Draw(*this); }

int CScriptProcess::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  // A paused program answers nothing: a press then must neither stop a movie nor decide a link.
  if (g_pause) return 1;
  return Behaviour().OnMessage(*this, window, message, wParam, lParam);
}

void CScriptProcess::SetCancelLabel(const char* label) {
  if (label)
    cancelLabel = label;
  else
    cancelLabel.clear();
}
