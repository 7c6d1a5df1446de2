#pragma once
// The program's wiring: every subsystem's services installed into the seams
// the lower floors declare. `velmo`'s start-up runs it; tests run the same
// wiring without a window.

/// Installs the subsystems' services (before the script host is made).
void InstallGameServices();
/// The information server and the secret store of the account.
void InstallOnlineServices();
/// The launcher with the online services and the stored account in place: 1 starts the game, 2 quits.
int RunGameLauncher();
/// The update check at start: true when a verified update was started and the game ends.
bool RunGameUpdateCheck();
/// The frame step's seams the game adds over start-up's own.
void InstallGameFrameServices();
/// The hooks the layers above the frame take from the settings just read.
void InstallGameSettingHooks();
/// Copies the settings in force into the effects' own (sound volume and mute, texture reductions).
void FillEffectSettings();
/// Brings every copy of the settings taken at start (the adventure's, the list menus', the voices') up
/// to the settings in force.
void RefreshSettingCopies();
