#pragma once
// The game as a program runs it, from its launcher to its exit.

#include <memory>

#include "platform/wininet/Signature.h"

class StartupHost;

/// Runs the game, trusting update answers signed with `trustedUpdateKey` only; the exit code.
int RunGame(const wininet::SignPublicKey& trustedUpdateKey);
/// The start-up host `RunGame` runs (app/Startup.h): its steps install the program's seams.
std::unique_ptr<StartupHost> MakeGameStartupHost();
/// The host's last installation before the start script: every subsystem's services, the script host,
/// the adventure's settings and the window's links. False when the script host could not be made.
bool InstallGameScriptSeams();
