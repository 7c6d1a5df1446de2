#pragma once
// Program-wide values start-up takes from the settings, read by the sprites,
// the voices and the effects above the frame.

/// The "MipMap" setting as start-up read it (on by default).
inline int g_mipMap = 1;
/// The sound-effect level 0..10000 (a buffer volume is the level minus 10000).
inline int g_soundLevel = 10000;
/// The voice level, 0..10000 (the DirectSound volume plus 10000); start-up sets it from the settings.
inline int g_voiceLevel = 10000;
