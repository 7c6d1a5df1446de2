#pragma once
// The background-music window: a hidden window that serves music requests
// sent to it as messages, so callers drive music without knowing the device.
// "MusicDevice" 1 streams wave files through one sound buffer fed by a
// worker thread per piece; 2 (CD audio) is not available here and plays
// nothing; any other value makes no window.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win32/Message.h"

/// Messages of the music window.
inline constexpr win32::UINT kMusicPlay = 1024;      ///< word: loop mode; long: path (streaming)
inline constexpr win32::UINT kMusicStop = 1025;      ///< stop
inline constexpr win32::UINT kMusicPause = 1026;     ///< word: 1 pause, 0 resume
inline constexpr win32::UINT kMusicVolume = 1027;    ///< word: volume 0..10000
inline constexpr win32::UINT kMusicPosition = 1028;  ///< answers the milliseconds played
/// The fade timer of the music window and its period.
inline constexpr uintptr_t kMusicFadeTimer = 2;
inline constexpr uint32_t kMusicFadeTickMs = 50;
/// Full music volume.
inline constexpr int kMusicVolumeFull = 10000;
/// "MusicDevice" values.
inline constexpr int kMusicDeviceStream = 1;
inline constexpr int kMusicDeviceCd = 2;

/// "MusicDevice" as start-up reads it (1 streamed, 2 CD audio, other none).
inline int g_musicDevice = kMusicDeviceStream;
/// The linear music volume 0..10000 start-up computes from the settings.
inline int g_musicVolume = 0;

/// The music window; null when there is none.
extern win32::HWND g_musicWindow;
/// 1 streaming, 2 CD, from "MusicDevice" when the window was made.
extern int g_musicKind;
/// The window's creation succeeded.
extern bool g_musicReady;
/// A piece is playing; clearing it asks the worker to stop.
extern std::atomic<bool> g_musicPlaying;
/// Music is held paused.
extern std::atomic<bool> g_musicPaused;
/// Millisecond time at which the current piece started; 0 when not yet taken.
extern std::atomic<uint32_t> g_musicStartTime;
/// The current music volume, linear 0..10000.
extern std::atomic<int> g_musicVolumeNow;
/// The target of a running fade; -1 at start.
extern int g_musicVolumeTarget;
/// Upper limit of the volume that is set (the screen disguise lowers it).
extern int g_musicVolumeCap;
/// Fade increment per tick and the running value; step 0 = no fade.
extern float g_musicFadeStep, g_musicFadeValue;
/// 0 play once, 1 loop, 2 play once then loop the follow-up piece.
extern int g_musicLoopMode;
/// The requested file path.
extern std::string g_musicRequest;

/// The path of the piece playing (set by the worker).
std::string MusicCurrent();
/// Replaces the path of the piece playing.
void SetMusicCurrent(const std::string& path);
/// The millisecond clock the start time is taken on (never 0).
uint32_t MusicClock();

/// Makes the music window for "MusicDevice"; whether a window exists.
bool CreateMusicWindow();
/// Stops the music and destroys the window.
void DestroyMusicWindow();
/// Requests a piece (path for streaming, track index for CD) in a loop mode;
/// it is prepared paused, to be started with a volume and a resume.
void PlayMusic(int track, const char* path, int loopMode);
/// Stops the fade and the music, then sets the fade's target volume.
void StopMusic();
/// Pauses (true) or resumes the music.
void PauseMusic(bool pause);
/// Fades the volume to target over milliseconds in 50 ms ticks.
void FadeMusic(uint32_t milliseconds, int target);

/// The streaming window's procedure.
win32::LRESULT StreamMusicWindowProc(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                     win32::LPARAM lParam);
