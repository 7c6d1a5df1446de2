#pragma once
// Joins the adventure's held picture to the snapshot files: the adventure
// hands each saved slot's picture and caption here, and an auto slot's old
// picture is deleted here.

/// Installs the front end's snapshot writer into the adventure (start-up calls it once; tests too).
void InstallSnapshotLink();
