#include "app/Process.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bottom first; the last element is the top.
std::vector<CProcess*>& Stack() {
  static std::vector<CProcess*> stack;
  return stack;
}

// The owners of the processes made by CreateProcess.
std::vector<std::unique_ptr<CProcess>>& Owned() {
  static std::vector<std::unique_ptr<CProcess>> owned;
  return owned;
}

bool SameName(const CProcess* process, const char* name) { return process && process->name == name; }

// The processes whose update or message hook is running now, innermost last; a process that goes away
// meanwhile is nulled here by its destructor.
struct RunningProcess {
  CProcess* process = nullptr;
  bool releaseOnReturn = false;
};
std::vector<RunningProcess>& Running() {
  static std::vector<RunningProcess> running;
  return running;
}

bool IsRunning(const CProcess* process) {
  for (const RunningProcess& entry : Running())
    if (entry.process == process) return true;
  return false;
}

bool OwnedByStack(const CProcess* process) {
  for (const auto& owned : Owned())
    if (owned.get() == process) return true;
  return false;
}

// OnRelease and one reference at a time, as the stack's own release does, until the process is gone.
void ReleaseWhole(CProcess* process) {
  for (;;) {
    const bool last = process->refCount <= 1;
    process->OnRelease();
    process->Release();
    if (last) return;
  }
}

void RemoveFirst(CProcess* process) {
  auto& stack = Stack();
  auto it = std::find(stack.begin(), stack.end(), process);
  if (it != stack.end()) stack.erase(it);
}

// Marks a process's update or message hook as running for as long as it lives, so that a reset started
// from inside it does not delete the code that is running.
class RunScope {
 public:
  explicit RunScope(CProcess* process) { Running().push_back({process, false}); }
  ~RunScope() {
    const RunningProcess entry = Running().back();
    Running().pop_back();
    if (!entry.process || !entry.releaseOnReturn) return;
    // A hook nested in another of the same process (a message handled inside its update) leaves the
    // release to the outer one.
    for (RunningProcess& outer : Running()) {
      if (outer.process == entry.process) {
        outer.releaseOnReturn = true;
        return;
      }
    }
    ReleaseWhole(entry.process);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

}  // namespace

CProcess::CProcess(std::string processName) : name(std::move(processName)) { Stack().push_back(this); }

CProcess::~CProcess() {
  RemoveFirst(this);
  for (RunningProcess& entry : Running())
    if (entry.process == this) entry.process = nullptr;
}

int CProcess::Update(double) { return 1; }

int CProcess::Draw() { return 1; }

int CProcess::OnMessage(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return 1; }

void CProcess::OnRelease() {}

void CProcess::Release() {
  if (--refCount == 0) DeleteProcess(this);
}

CProcess* AdoptProcess(std::unique_ptr<CProcess> process) {
  CProcess* raw = process.get();
  if (raw) Owned().push_back(std::move(process));
  return raw;
}

void DeleteProcess(CProcess* process) {
  if (!process) return;
  auto& owned = Owned();
  auto it = std::find_if(owned.begin(), owned.end(), [&](const auto& p) { return p.get() == process; });
  if (it == owned.end()) {
    RemoveFirst(process);
    return;
  }
  // Take the owner out first, so a destructor that makes or deletes other
  // processes does not disturb the owner list under our feet.
  std::unique_ptr<CProcess> doomed = std::move(*it);
  owned.erase(it);
  doomed.reset();
}

CProcess* FindProcess(const char* name) {
  auto& stack = Stack();
  if (!name) return stack.empty() ? nullptr : stack.back();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (SameName(*it, name)) return *it;
  return nullptr;
}

CProcess* RaiseProcess(const char* name) {
  CProcess* process = name ? FindProcess(name) : nullptr;
  if (!process) return nullptr;
  RemoveFirst(process);
  Stack().push_back(process);
  return process;
}

bool IsTopProcess(const char* name) {
  auto& stack = Stack();
  return name && !stack.empty() && SameName(stack.back(), name);
}

CProcess* GetProcessAt(size_t depth) {
  auto& stack = Stack();
  if (depth >= stack.size()) return nullptr;
  return stack[stack.size() - 1 - depth];
}

void ReleaseAllProcesses() {
  auto& stack = Stack();
  while (!stack.empty() && stack.back()) {
    CProcess* top = stack.back();
    top->OnRelease();
    top->Release();
  }
}

void ReleaseProcessesForReset() {
  auto& stack = Stack();
  for (;;) {
    CProcess* victim = nullptr;
    for (auto it = stack.rbegin(); it != stack.rend() && !victim; ++it)
      if (*it && OwnedByStack(*it) && !IsRunning(*it)) victim = *it;
    if (!victim) break;
    victim->OnRelease();
    victim->Release();
  }
  // The code that asked for the reset is still on the call stack: its process goes as it returns.
  for (RunningProcess& entry : Running())
    if (entry.process && OwnedByStack(entry.process)) entry.releaseOnReturn = true;
}

size_t ProcessCount() { return Stack().size(); }

int RunProcessUpdate(CProcess* process, double elapsedSeconds) {
  RunScope running(process);
  return process->Update(elapsedSeconds);
}

int RunProcessMessage(CProcess* process, win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                      win32::LPARAM lParam) {
  RunScope running(process);
  return process->OnMessage(window, message, wParam, lParam);
}
