#pragma once
// The game as a program runs it, from its launcher to its exit.

#include "platform/wininet/Signature.h"

/// Runs the game, trusting update answers signed with `trustedUpdateKey` only; the exit code.
int RunGame(const wininet::SignPublicKey& trustedUpdateKey);
