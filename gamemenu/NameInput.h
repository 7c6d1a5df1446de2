#pragma once
// The name and password entry: a grid of characters ("Input"), the name
// being spelled with its text cursor ("Name"), the command column
// ("OkName") and the confirmation boxes. The spelled text stays in one
// buffer after the windows close, for the script to read.

#include <cstdint>
#include <string>

class CListMenu;

namespace gamemenu {

class CGameMenu;

/// The most characters of a name, each two bytes, and the buffer's bytes with its terminating zero.
inline constexpr int kEntryCharacters = 8;
inline constexpr size_t kEntryBufferBytes = 17;
/// The command column's values.
namespace entry_command {
inline constexpr int32_t kDeleteOne = 1;
inline constexpr int32_t kRestore = 2;
inline constexpr int32_t kDecide = 3;
}  // namespace entry_command
/// The grid's columns of one character each.
inline constexpr int kEntryGridColumns = 35;

/// `OpenNameInputMenu`: the entry for a unit's name (starting from text) or a password; the list that has
/// the focus, null when the grid has no row.
CListMenu* OpenNameInputMenu(CGameMenu* parent, int32_t unit, int32_t variant, const char* text, bool password);

/// `SetEntryName`: both buffers take the text (at most 16 bytes of two-byte characters) and "Name" shows it.
void SetEntryName(const char* text);
/// `AddEntryChar`: the character goes into the next slot, or replaces the eighth.
void AddEntryChar(const char* twoBytes);
/// `DeleteEntryChar`: the last character goes.
void DeleteEntryChar();
/// `RestoreEntryName`: the name the entry started with.
void RestoreEntryName();
/// `PaddedEntryName`: the name with "＊" in every empty slot up to the eighth (CP932).
std::string PaddedEntryName();
/// `RefreshNameWindow`: the glyph or "{25}" and the padded name on the "Name" line.
void RefreshNameWindow();
/// The spelled text (`InputNameBuffer`, CP932) and its length in characters.
std::string InputNameBuffer();
int EntryLength();

/// The boxes the commands open.
CGameMenu* OpenRestoreConfirm(CGameMenu* parent);
CGameMenu* OpenNameConfirm(CGameMenu* parent, int32_t unit, int32_t variant, const std::string& name, bool given,
                           bool password);

}  // namespace gamemenu
