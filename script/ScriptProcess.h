#pragma once
// The adventure process "Script": one per script frame, made and released by
// the script runner's notification. What it does each frame belongs to the
// adventure layer, which installs its behaviour; until then the update only
// drives the script runner.

#include <string>

#include "app/Process.h"

class CScriptProcess;

/// What the "Script" process does; the default runs the scripts and draws nothing.
class ScriptProcessBehaviour {
 public:
  virtual ~ScriptProcessBehaviour() = default;
  /// Always 1; the process may be gone afterwards.
  virtual int Update(CScriptProcess& process, double elapsedSeconds);
  virtual int Draw(CScriptProcess&) { return 1; }
  /// 0 when the message was consumed.
  virtual int OnMessage(CScriptProcess&, win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 1; }
};
/// Installs the behaviour (null: the default).
void SetScriptProcessBehaviour(ScriptProcessBehaviour* behaviour);

/// The process named "Script".
class CScriptProcess : public CProcess {
 public:
  /// Named "Script", on top of the process stack.
  CScriptProcess();
  ~CScriptProcess() override;

  int Draw() override;
  /// Copies a text into `cancelLabel`; null empties it.
  void SetCancelLabel(const char* label);

  std::string cancelLabel;
  bool cancelArmed = false;

 protected:
  int Update(double elapsedSeconds) override;
  /// Hands the message to the behaviour; while the program is paused it passes untouched (1).
  int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
};
