#pragma once
// The developer's variable watch: a window of its own that lists the
// script's global variables with their values in decimal and hexadecimal
// and a comment each, refreshed after every script step. The names and
// comments come from "_variable.esc" in the script folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/ToolWindow.h"

struct WatchedVariable {
  std::string name;
  std::string comment;  ///< CP932, may be empty
};

/// Reads the list after the token "グローバル変数インデックス": one name per line (letters, digits,
/// "_"), its comment after the first "/", "/" lines skipped, "end" closes the list.
std::vector<WatchedVariable> ParseVariableList(std::string_view text);

/// One row as the window shows it.
struct WatchRow {
  std::string number, name, dec, hex, comment;
};
/// The rows with the values read now (`GetScriptVar`).
std::vector<WatchRow> ReadWatchRows(const std::vector<WatchedVariable>& variables);

/// Draws the table into the current Dear ImGui frame (title "Value List").
void DrawWatchTable(const std::vector<WatchRow>& rows, float width, float height);

/// The window: opened by the developer word in windowed mode, refreshed after each script step.
class VariableWatchWindow {
 public:
  /// Loads "_variable.esc" (a missing file gives an empty list) and opens the window at the bottom right
  /// of the screen; false when no window can be made (the list is still read).
  bool Open();
  bool IsOpen() const { return window_.IsOpen(); }
  /// Reads every value again and draws.
  void Refresh();
  /// Events of the program's loop (SDL events); true when it was this window's (a close request closes it).
  bool HandleEvent(const void* event);
  void Close();
  const std::vector<WatchedVariable>& variables() const { return variables_; }
  const std::vector<WatchRow>& rows() const { return rows_; }

 private:
  std::vector<WatchedVariable> variables_;
  std::vector<WatchRow> rows_;
  win32::ToolWindow window_;
};

/// The adventure's one watch window.
VariableWatchWindow& VariableWatch();
