#pragma once
// Joins the save layer to the adventure: the replay block written into each
// save and replayed after a load, the reset before a loaded state is
// applied, and the script started at the loaded save point.

/// Installs the adventure's side of the save layer (start-up calls it once; tests too).
void InstallAdventureSaveLink();
