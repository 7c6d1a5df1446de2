#pragma once
// Scene processes and the one program-wide process stack. Every scene is a
// named, reference-counted CProcess; constructing one puts it on top of the
// stack, and its destructor takes it off again. The stack holds plain
// pointers and never deletes anything by itself.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/win32/Message.h"

/// A scene process.
class CProcess {
 public:
  /// Sets the name, a count of 1, update and draw on, and pushes this process on top.
  explicit CProcess(std::string name);
  /// Takes the process off the stack (its first occurrence from the bottom).
  virtual ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  /// Draws the scene; the result is not used.
  virtual int Draw();
  /// Called by ReleaseAllProcesses before each release.
  virtual void OnRelease();

  /// Drops one reference; the last one deletes the process.
  void Release();

  std::string name;
  int32_t refCount = 1;
  bool updateEnabled = true;
  bool drawEnabled = true;

 protected:
  // Reached only through `RunProcessUpdate` and `RunProcessMessage`, so that a reset asked from inside
  // either never deletes the process while its code runs. Overrides stay protected too.

  /// Advances the scene; only the "SystemMenu" result matters (non-zero lets the process below update).
  virtual int Update(double elapsedSeconds);
  /// Offered every window message; 0 means the message was consumed.
  virtual int OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);

 private:
  friend int RunProcessUpdate(CProcess* process, double elapsedSeconds);
  friend int RunProcessMessage(CProcess* process, win32::HWND window, win32::UINT message,
                               win32::WPARAM wParam, win32::LPARAM lParam);
};

/// Keeps a made process alive until `DeleteProcess`; returns its new owner-less address.
CProcess* AdoptProcess(std::unique_ptr<CProcess> process);

/// Makes a process of type T; it is on top of the stack when this returns.
template <class T, class... Args>
T* CreateProcess(Args&&... args) {
  auto process = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = process.get();
  AdoptProcess(std::move(process));
  return raw;
}

/// The deleting destructor: destroys a process made by CreateProcess; one
/// that was not made there is only taken off the stack.
void DeleteProcess(CProcess* process);

/// With a null name the top process; otherwise the topmost process of that name; null when none.
CProcess* FindProcess(const char* name);
/// Moves the topmost process of that name to the top and returns it; null and no change when none.
CProcess* RaiseProcess(const char* name);
/// True when the stack is not empty and its top process has that name.
bool IsTopProcess(const char* name);
/// The process at a depth counted from the top (0 = top); null beyond the bottom.
CProcess* GetProcessAt(size_t depth);
/// Releases the top process (OnRelease, one reference) until the stack is empty or its top is null.
void ReleaseAllProcesses();
/// The adventure's reset: releases every process the stack owns, except one whose code is running now
/// (its update or message hook, run by `RunProcessUpdate` or `RunProcessMessage`), which is released as
/// that call returns. A process owned elsewhere (the system menu's, by its menus) ends with its owners.
void ReleaseProcessesForReset();

/// The one way to run a process's update: a reset asked from inside it (or from anything it calls) lets
/// the process live until its update returns, then releases it.
int RunProcessUpdate(CProcess* process, double elapsedSeconds);
/// The one way to offer a process a window message, under the same rule as `RunProcessUpdate`.
int RunProcessMessage(CProcess* process, win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                      win32::LPARAM lParam);
/// The number of pointers on the stack.
size_t ProcessCount();
