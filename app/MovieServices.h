#pragma once
// The movie player as the rest of the program reaches it: the frame step's
// seam, the routing of graph events (message 1115) from the window
// procedure and the adventure layer's event callback.
//
// Start-up installs the seam with `GetFrameServices().movie =
// std::make_shared<DSMovieFrame>()`, tells the player its window with
// `SetMovieWindow`, and the window procedure calls `HandleMovieMessage` for
// message 1115 (`kMovieEventMessage`).

#include <cstdint>

#include "app/FrameServices.h"
#include "app/dx/DSMovie9.h"

/// The frame step's movie seam over the global player.
class DSMovieFrame : public FrameMovie {
 public:
  bool Playing() override;
  void Draw() override;
  void Close() override;
  void HandleEvents() override;
  void Repaint() override;
};

/// Message 1115 for a window: hands the graph events of its player to the player's callback.
HRESULT HandleMovieMessage(win32::HWND window);

/// The adventure layer's movie callback: an end (completion, abort or error) closes the movie and pulses
/// dialog-box mode. Answers 0, so each message hands over one event.
long OnMovieEvent(long code);

/// Opens and starts a movie as the adventure layer does: `OpenMovie`, the callback `OnMovieEvent`, Play,
/// then the volume (hundredths of a decibel).
HRESULT StartMovie(const char* path, int32_t volume);
