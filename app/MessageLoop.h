#pragma once
// The message loop of the window thread: messages when there are any, one
// frame step whenever the queue is empty; while paused it blocks in the queue.

/// Runs until WM_QUIT (or a queue error); returns the quit message's exit code.
int RunMessageLoop();
