#pragma once
// The adventure behaviour of the "Script" process: the update's steps in
// order (those of the message window, backlog, buttons and auto go through
// the adventure seams), the draw of the layers and windows, and the wheel.

#include <cstdint>
#include <string>

#include "script/ScriptProcess.h"

/// Installs the adventure behaviour into every "Script" process (start-up calls it once).
void InstallAdventureProcess();

/// Starts a script at a label in place of the top frame (null name: the top frame's script).
bool ExecScript(const char* scriptName, const char* label);
/// The same, pushing a new frame.
bool CallScript(const char* scriptName, const char* label);

/// How the game goes on once its data has failed it.
enum class DataFaultEnd { kStartOver, kGameEnds, kGoesOn };
/// The game's data failed it where the player would be left with nothing to answer (a story script that
/// stopped, a title with nothing to choose) or with a part of the game silently left out (a battle): the
/// error box tells the player (the end's own text, or `text` when given), then the game starts over from its
/// start script, ends in order when it cannot go on, or goes on. The caller logs what failed.
void TellDataFault(DataFaultEnd end, const std::string& text = {});

/// The program-wide wheel remainder of the window messages (tests read it).
int32_t& WheelRemainder();
