// The program's entry point. It takes no arguments.

#include "app/Startup.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "script/ScriptRunner.h"

namespace {

// Start-up with the script host of the engine core.
class GameStartupHost : public StartupHost {
 public:
  void StartScripts() override {
    CreateScriptHost();
    ExecScriptFrame(GetFilePath(file_kind::kScript, "start"), "top");
  }
  void ReleaseScripts() override { ReleaseScriptRunner(); }
};

}  // namespace

int main() {
  TimerSeconds();
  GlobalRandom();
  GameStartupHost host;
  return RunProgram(host);
}
