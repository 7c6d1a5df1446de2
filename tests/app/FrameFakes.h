/*
 * Replaces the services of a frame with fakes that do no real work, so a test can run frame code
 * and compare the order of its calls. FakeFrame owns one trace and one fake of each kind; Install
 * puts them into the global FrameServices, and calls made through those services then append text
 * to that trace. Most queries answer from public fields which the test sets beforehand and leave
 * no trace entry. FakeProcess writes to a trace as well, so scene calls and service calls can be
 * read as one sequence.
 */
#pragma once
// Fakes for the frame step's seams and a scripted scene process. Every call
// lands in one trace, so tests can check the order of a frame.

#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/Process.h"

namespace apptest {

using Trace = std::vector<std::string>;

/// A scene process that records its calls and can run a hook in its update or its message hook.
class FakeProcess : public CProcess {
 public:
  // The trace is held by reference and must outlive the process, whose destructor still writes to
  // it. updateResult is what Update returns when no hook is set.
  FakeProcess(std::string name, Trace& trace, int updateResult = 1)
      : CProcess(std::move(name)), trace_(trace), updateResult_(updateResult) {}
  // Makes the moment of deletion visible in the trace, between the calls around it.
  ~FakeProcess() override { trace_.push_back("~" + name); }
  int Update(double t) override {
    times.push_back(t);
    trace_.push_back("update " + name);
    if (onUpdate) {
      // Runs a copy, because a hook that deletes this process also destroys onUpdate while it
      // would still be executing. Nothing of the object may be touched after the call.
      auto hook = onUpdate;
      return hook(t);  // may delete this process
    }
    return updateResult_;
  }
  int Draw() override {
    trace_.push_back("draw " + name);
    return 1;
  }
  int OnMessage(win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM) override {
    // Without a hook a message gives 1 and leaves no trace.
    if (!onMessage) return 1;
    auto hook = onMessage;
    return hook(message);  // may delete this process
  }
  void OnRelease() override { trace_.push_back("release " + name); }

  std::vector<double> times;
  std::function<int(double)> onUpdate;
  std::function<int(win32::UINT)> onMessage;

 private:
  Trace& trace_;
  int updateResult_;
};

// Time stands still until the test changes now; Sleep only records its milliseconds and does not
// advance it.
struct FakeClock : FrameClock {
  explicit FakeClock(Trace& t) : trace(t) {}
  double Now() override { return now; }
  void Sleep(uint32_t ms) override { trace.push_back("sleep " + std::to_string(ms)); }
  Trace& trace;
  double now = 0.0;
};

// A device whose answers are fields: setting level, endResult or presentResult plays a lost device
// or a failed call without any graphics.
struct FakeDevice : FrameDevice {
  explicit FakeDevice(Trace& t) : trace(t) {}
  bool Usable() override { return usable; }
  int32_t TestCooperativeLevel() override { return level; }
  void SwitchDisplayMode(bool windowed) override {
    trace.push_back(windowed ? "switch window" : "switch full screen");
    if (refusesSwitch) {
      // As SwitchDisplayMode after a failed reset: the fallback set and the device still not reset.
      g_modeSwitchFallback = windowed ? -1 : 1;
      level = frame_result::kDeviceNotReset;
      return;
    }
    // An accepted switch also ends an earlier lost state, as the next TestCooperativeLevel reports
    // success.
    level = frame_result::kOk;
  }
  bool refusesSwitch = false;
  void BeginScene() override { trace.push_back("begin"); }
  int32_t EndScene() override {
    trace.push_back("end");
    return endResult;
  }
  void ClearBlack() override { trace.push_back("clear black"); }
  void SetOverlayStates() override { trace.push_back("overlay states"); }
  int32_t Present() override {
    trace.push_back("present");
    return presentResult;
  }
  // Only recorded: level stays as it was, so a test that wants the device back must set it to kOk
  // itself.
  void Reset() override { trace.push_back("reset"); }
  Trace& trace;
  bool usable = true;
  int32_t level = frame_result::kOk;
  int32_t endResult = frame_result::kOk;
  int32_t presentResult = frame_result::kOk;
};

struct FakeWindow : FrameWindow {
  explicit FakeWindow(Trace& t) : trace(t) {}
  bool Shown() override { return shown; }
  bool Windowed() override { return windowed; }
  void Post(win32::UINT message, win32::WPARAM w, win32::LPARAM l) override {
    // Message and parameters are written as decimal numbers, so expected strings must use decimal
    // too.
    trace.push_back("post " + std::to_string(message) + " " + std::to_string(w) + " " + std::to_string(l));
  }
  Trace& trace;
  bool shown = true;
  bool windowed = true;
};

struct FakeInput : FrameInput {
  explicit FakeInput(Trace& t) : trace(t) {}
  bool PadInUse() override { return pad; }
  // Time steps go into their own list, which keeps the trace free of an entry for each step.
  void AdvanceClock(double s) override { clock.push_back(s); }
  void Poll() override { trace.push_back("poll"); }
  // With pressed at -1 no button index from 0 upwards matches.
  bool PadButtonWentDown(int index) override { return index == pressed; }
  // Hands out the flag and clears it in one go, so a change is reported once.
  bool TakeChanged() override { return std::exchange(changed, false); }
  Trace& trace;
  bool pad = false;
  int pressed = -1;
  bool changed = false;
  std::vector<double> clock;
};

struct FakeMovie : FrameMovie {
  explicit FakeMovie(Trace& t) : trace(t) {}
  bool Playing() override { return playing; }
  void Draw() override { trace.push_back("movie draw"); }
  Trace& trace;
  bool playing = false;
};

struct FakeDisguise : FrameDisguise {
  explicit FakeDisguise(Trace& t) : trace(t) {}
  bool Active() override { return active; }
  bool MayPresent() override {
    // The question itself is traced, since when it is asked is part of the frame's order.
    trace.push_back("may present");
    return mayPresent;
  }
  Trace& trace;
  bool active = false;
  bool mayPresent = true;
};

// One class serves the sprites, the planes and the list menus; the name tells their entries apart.
struct FakeLayer : FrameLayer {
  FakeLayer(Trace& t, std::string n) : trace(t), name(std::move(n)) {}
  void Update(double) override { trace.push_back("update " + name); }
  void Draw() override { trace.push_back("draw " + name); }
  Trace& trace;
  std::string name;
};

struct FakeWidgets : FrameWidgets {
  explicit FakeWidgets(Trace& t) : trace(t) {}
  void Advance(double) override { trace.push_back("advance widgets"); }
  void Draw() override { trace.push_back("draw widgets"); }
  void AdvanceStamp() override { trace.push_back("stamp widgets"); }
  Trace& trace;
};

struct FakeBalloons : FrameBalloons {
  explicit FakeBalloons(Trace& t) : trace(t) {}
  void ClearHideMarks() override { trace.push_back("clear balloon marks"); }
  void DrawAll() override { trace.push_back("draw balloons"); }
  Trace& trace;
};

struct FakeSnapshot : FrameSnapshot {
  explicit FakeSnapshot(Trace& t) : trace(t) {}
  bool Pending() override { return pending; }
  void Capture() override {
    // Clears the request, so one pending snapshot gives one capture, even if further frames
    // follow.
    pending = false;
    trace.push_back("capture snapshot");
  }
  Trace& trace;
  bool pending = false;
};

struct FakeFrameRate : FrameRateText {
  explicit FakeFrameRate(Trace& t) : trace(t) {}
  void Draw() override { trace.push_back("draw frame rate"); }
  Trace& trace;
};

struct FakeCursor : FrameCursor {
  explicit FakeCursor(Trace& t) : trace(t) {}
  void SetState(int state) override { trace.push_back("cursor state " + std::to_string(state)); }
  void Update(double) override { trace.push_back("update cursor"); }
  void AutoMove(double) override { trace.push_back("move cursor"); }
  void DrawSoftware() override { trace.push_back("draw cursor"); }
  Trace& trace;
};

// Takes no trace, as it only answers a query.
struct FakeScripts : FrameScripts {
  bool HasScriptFrame() override { return hasFrame; }
  bool hasFrame = true;
};

/// Installs a complete set of fakes sharing one trace.
struct FakeFrame {
  // Must stay the first member: the fakes below take a reference to it while they are constructed,
  // and it is destroyed after them. A copied FakeFrame would share fakes that still write to the
  // first one's trace.
  Trace trace;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(trace);
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>(trace);
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(trace);
  std::shared_ptr<FakeInput> input = std::make_shared<FakeInput>(trace);
  std::shared_ptr<FakeMovie> movie = std::make_shared<FakeMovie>(trace);
  std::shared_ptr<FakeDisguise> disguise = std::make_shared<FakeDisguise>(trace);
  std::shared_ptr<FakeLayer> sprites = std::make_shared<FakeLayer>(trace, "sprites");
  std::shared_ptr<FakeLayer> planes = std::make_shared<FakeLayer>(trace, "planes");
  std::shared_ptr<FakeLayer> listMenus = std::make_shared<FakeLayer>(trace, "list menus");
  std::shared_ptr<FakeWidgets> widgets = std::make_shared<FakeWidgets>(trace);
  std::shared_ptr<FakeBalloons> balloons = std::make_shared<FakeBalloons>(trace);
  std::shared_ptr<FakeSnapshot> snapshot = std::make_shared<FakeSnapshot>(trace);
  std::shared_ptr<FakeFrameRate> frameRate = std::make_shared<FakeFrameRate>(trace);
  std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>(trace);
  std::shared_ptr<FakeScripts> scripts = std::make_shared<FakeScripts>();

  // The services share ownership of the fakes, but the fakes refer to this object's trace, so the
  // FakeFrame has to live as long as the services are used.
  void Install() {
    FrameServices& s = GetFrameServices();
    s.clock = clock;
    s.device = device;
    s.window = window;
    s.input = input;
    s.movie = movie;
    s.disguise = disguise;
    s.sprites = sprites;
    s.planes = planes;
    s.listMenus = listMenus;
    s.widgets = widgets;
    s.balloons = balloons;
    s.snapshot = snapshot;
    s.frameRate = frameRate;
    s.cursor = cursor;
    s.scripts = scripts;
  }
};

}  // namespace apptest
