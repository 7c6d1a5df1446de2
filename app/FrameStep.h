#pragma once
// The frame step: one frame of the whole program, run by the message loop
// whenever the queue is empty (and, with no time, for a repaint). It times
// the frame, polls input, advances the per-frame services, updates the scene
// process on top of the process stack, draws the scene and the overlays in a
// fixed order and presents the picture.

#include <cstdint>
#include <functional>

/// The program is paused: the loop blocks in the queue and updates get no time.
inline int g_pause = 0;
/// One single step of 1/30 s is requested (Space while paused).
inline int g_stepOnce = 0;
/// The device is in dialog-box mode.
inline int g_dialogBoxMode = 0;
/// Nesting counter of dialog-box mode.
inline int g_dialogBoxDepth = 0;
/// Run a second frame step right after this one.
inline int g_runAgain = 0;
/// End the current frame after the update, without drawing or presenting.
inline int g_skipDraw = 0;
/// +1 or -1 after a failed switch of the display mode; 0 otherwise.
inline int g_modeSwitchFallback = 0;
/// The main window counts as active.
inline int g_windowActive = 1;
/// Set just before the loop starts; until then a repaint draws nothing.
inline uint8_t g_framesStarted = 0;
/// Timer value at the previous frame step.
inline double g_lastFrameTime = 0.0;
/// Start of the current one-second frame-rate window.
inline double g_fpsStart = 0.0;
/// Length of the last completed frame-rate window.
inline double g_fpsElapsed = 0.0;
/// Frames counted in the last completed window.
inline int g_fpsFrames = 1;
/// Frames counted in the current window.
inline int g_frameCount = 1;

/// The length of a single step.
inline constexpr double kSingleStepSeconds = 1.0 / 30.0;
/// The shortest frame time; a faster frame sleeps 1 ms.
inline constexpr double kMinFrameSeconds = 1.0 / 990.0;
/// The longest frame time, so that a stall never hands a scene more.
inline constexpr double kMaxFrameSeconds = 1.0 / 15.0;
/// The user message that shows the display-mode error dialog.
inline constexpr uint32_t kDisplayModeErrorMessage = 1043;
/// The menu command of the system menu.
inline constexpr uint32_t kSystemMenuCommand = 41024;

/// One frame; doInput is 1 from the message loop and 0 for a repaint (no time, no input).
void FrameStep(int doInput);
/// The scene's update alone, as each frame runs it: the "SystemMenu" rule, then the top process, again
/// with zero time while the top changes.
void UpdateSceneStep(double t);
/// Work that resets or prints the scene (a load): asked inside the frame's update it runs at once; asked
/// from outside (the window's menu) it runs at the next frame's update, inside its scene and before the
/// processes update, in the order it was asked.
void RunInFrame(std::function<void()> work);
/// FrameStep, then once more when `g_runAgain` is set (which it clears).
void RunFrame(int doInput);
/// Puts every frame value back to its start value, and drops the work left for the next frame (tests).
void ResetFrameState();
