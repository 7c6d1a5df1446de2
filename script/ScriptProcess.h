#pragma once
// The adventure process "Script": one per script frame, made and released by
// the script runner's notification. Its update drives the script runner; the
// adventure layer brings the rest of its behaviour.

#include <string>

#include "app/Process.h"

/// The process named "Script".
class CScriptProcess : public CProcess {
 public:
  /// Named "Script", on top of the process stack.
  CScriptProcess();
  ~CScriptProcess() override;

  /// Runs the scripts while the runner exists (this process may be gone afterwards).
  int Update(double elapsedSeconds) override;
  /// Copies a text into `cancelLabel`; null empties it.
  void SetCancelLabel(const char* label);

  std::string cancelLabel;
  bool cancelArmed = false;
};
