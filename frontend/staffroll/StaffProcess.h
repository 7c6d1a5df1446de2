#pragma once
// The "Staffroll" process: the credits scene. Its rolls scroll in time with
// the ending music; after the end (or a skip, allowed from the second showing
// on) the screen fades to its background colour over 4 s and the last frame
// becomes the adventure's "BG". Ctrl fast-forwards a roll that may be skipped.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/Process.h"
#include "frontend/staffroll/StaffRoll.h"

/// The process's name.
inline constexpr char kStaffProcessName[] = "Staffroll";
/// The setting that allows fast-forward and skip ("main", a DWORD).
inline constexpr char kStaffSkipSetting[] = "StaffSkip";
/// Seconds of the closing fade; the fade's alpha per second is 255 / this.
inline constexpr double kStaffFadeSeconds = 4.0;
inline constexpr double kStaffFadeAlphaPerSecond = 0.25;
/// Fast-forward: the extra milliseconds per second of frame time, and the fade's speed-up.
inline constexpr double kStaffFastForwardRate = 10000.0;
inline constexpr double kStaffFastFadeFactor = 10.0;
/// The fade clock's value while the fade has not begun.
inline constexpr double kStaffFadeNotBegun = std::numeric_limits<double>::max();
/// The layer the last frame is captured into.
inline constexpr char kStaffCaptureLayer[] = "BG";

/// What the staff roll asks of the program around it; the default asks the real one, tests put in a fake.
class StaffrollServices {
 public:
  virtual ~StaffrollServices() = default;
  /// The music window's playback time in ms (0 while nothing plays or the music is paused).
  virtual uint32_t MusicTime();
  /// Ctrl is down.
  virtual bool FastForwardHeld();
  /// Escape or the right mouse button is down.
  virtual bool SkipHeld();
  /// Captures the back buffer into the adventure layer "BG".
  virtual void CaptureToBackground();
};

/// The installed services (never null).
StaffrollServices& GetStaffrollServices();
/// Installs services; null puts the defaults back.
void SetStaffrollServices(std::shared_ptr<StaffrollServices> services);

/// The "Staffroll" process (`CStaffProcess`).
class CStaffProcess : public CProcess {
 public:
  CStaffProcess();
  /// Frees every roll and puts the run state back.
  ~CStaffProcess() override;
  int Draw() override;

 protected:
  int Update(double elapsedSeconds) override;
};

/// `_BeginStaffroll`: pushes the process and loads "data\<name>.dat"; false when the roll could not be
/// loaded (the process then fades and ends by itself).
bool BeginStaffroll(const std::string& name, bool dark);

/// The current process, or null.
CStaffProcess* StaffProcess();
/// The run state beside the process (for the tests).
struct StaffRunState {
  CStaffProcess* process = nullptr;
  std::vector<std::unique_ptr<CStaffRoll>> rolls;
  bool dark = false;
  bool skipAllowed = false;
  bool allFinished = false;
  double fadeClock = kStaffFadeNotBegun;
};
StaffRunState& StaffRun();
/// The geometry the program shows the roll in now.
StaffGeometry CurrentStaffGeometry();
