#pragma once
// The text builders of the game menus: names, glyph codes "{%02x}" of the
// icon sheet and colour codes "[rrggbb]" for the lines the menus show.
// Every text is CP932; widths count bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace gamemenu {

/// Colour codes of the menus' lines.
inline constexpr char kColourDisabled[] = "[a0a0a0]";
inline constexpr char kColourChosen[] = "[ffff20]";
inline constexpr char kColourLowered[] = "[40b0ff]";
inline constexpr char kColourRaised[] = "[ff7040]";
inline constexpr char kColourBonus[] = "[ffa000]";
inline constexpr char kColourWhite[] = "[ffffff]";
inline constexpr char kColourLineOwn[] = "[]";

/// "格〇" … "格拾" for ranks 0-10, "格？" otherwise.
std::string RankName(int32_t rank);
std::string ItemKindGlyph(int32_t kind);
std::string ElementGlyph(int32_t element);
std::string ElementName(int32_t element);
/// The glyph of ability index 0-19 (index 18 has none); other indices give the first one's.
std::string AbilityGlyph(int32_t index);
/// The glyph of a unit kind in a look variant (variant < 0: the kind's look variant for the look, 0 when
/// that is negative). One of four rotating buffers: four results may be used at once.
const char* RaceGlyph(int32_t kind, int32_t look, int32_t variant);
/// The glyph of a unit from its menu info: transformed kind 10, cocoon, or its kind's.
std::string UnitGlyph(int32_t unit, int32_t variant);
/// The glyphs of ability numbers 2-21 of a list, in order.
std::string AbilityGlyphs(const std::vector<int32_t>& abilities);

/// The name of the "BtlName" entry of an id, "" without one.
std::string EntryName(int32_t id);
/// The pieces of a text between CRs and LFs (empty ones dropped), joined with "\n　".
std::string IndentDescription(const std::string& text);
/// Name, "\n　" and the indented description of an entry.
std::string EntryText(int32_t id);
/// The help text of an item.
std::string ItemDescription(int32_t item);
/// The help text of a unit's skill.
std::string SkillDescription(int32_t skill, int32_t unit);
/// Three lines on a unit ("" for unit 0).
std::string UnitSummaryText(int32_t unit);
/// The item's place in the battle item table's load order, -1 without one.
int32_t BattleItemIndex(int32_t item);

/// `text` left-aligned in `width` bytes (`%-Ns`); right-aligned for a negative width (`%Ns`).
std::string PadText(const std::string& text, int width);
/// `value` in decimal, right-aligned in `width` bytes (`%Nd`).
std::string PadNumber(int32_t value, int width);

}  // namespace gamemenu
