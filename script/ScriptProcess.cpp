#include "script/ScriptProcess.h"

#include "script/ScriptRunner.h"

CScriptProcess::CScriptProcess() : CProcess("Script") {}

CScriptProcess::~CScriptProcess() = default;

int CScriptProcess::Update(double) {
  // RunScript may release this very process: nothing of it is touched afterwards.
  if (GetScriptRunner()) RunScript();
  return 1;
}

void CScriptProcess::SetCancelLabel(const char* label) {
  if (label)
    cancelLabel = label;
  else
    cancelLabel.clear();
}
