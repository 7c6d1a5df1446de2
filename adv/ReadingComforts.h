#pragma once
// The reading comforts (auto and skip, read tracking, backlog, window
// buttons, save thumbnail) as the "Script" process calls them: one call per
// step of its update and drawing, the reset, and the adventure seams these
// modules answer. The services object forwards to these.

#include "adv/AdventureState.h"

/// Start-up: the settings are read and the snapshot emptied.
void StartReadingComforts();
/// The update's button-bar and backlog step: the bar slides with the pointer; while the input latch is
/// clear the backlog and then the bar take input. Answers the consumed flag.
bool UpdateReadingComforts(double dt, bool consumed, bool latchClear);
/// After a mode toggle: the button enables and the icon's mode animation.
void ShowReadingModes();
/// The adventure reset: the backlog is emptied and the snapshot captions dropped (the read and
/// chosen-option records live for the whole run).
void ResetReadingComforts();

/// The adventure seams these modules answer; the services object derives from it.
class ReadingAdventureSeams : public AdventureSeams {
 public:
  bool IsSkipRequested() override;
  bool MaySkipCurrentPage() override;
  bool BacklogShown() override;
  void CloseBacklog() override;
  void ShowModes() override;
  // The button bar, backlog, mode icon, save thumbnail and records of the update and drawing.
  bool BacklogAndButtonInput(double dt, bool consumed) override;
  void UpdateButtonBarAutoHide() override;
  void DrawBacklog() override;
  void DrawButtons(float alpha) override;
  void ShowModeIcon(bool shown) override;
  bool IsWheelFastForward() override;
  void MoveCursorOffButtonBar() override;
  void UpdateSaveThumbnail() override;
  void ResetRecords() override;
  void MakeButtons(ISprite& frame) override;
  void ReleaseButtons() override;
  void ClearLinkAreas() override;
  void EnterPageInBacklog(int window) override;
  /// The read record is written when it changed, before each script step.
  void BeforeScriptStep() override;
  /// Whether the save-point replay runs.
  bool ReplayRunning() override;
};

/// The frame's elapsed seconds, for the bar's slide on frames whose input is latched (the process sets it).
void SetReadingFrameTime(double dt);

/// Installs the real neighbours of the reading comforts (menus, windows, links, voices, pointer, fonts)
/// and the frame step's snapshot; start-up calls it once the services object exists.
void InstallReadingLinks();
