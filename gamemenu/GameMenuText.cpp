/*
 * Builds the lines of text the menus show by joining CP932 names, numbers and glyph codes in
 * braces. Small lookups turn a rank, kind, element or ability number into a piece; the larger
 * builders fetch names, descriptions and unit values from GetBattleData() and join the pieces.
 * Later lines go through IndentDescription or GameMenuIndent(), so they begin alike. Column widths
 * count bytes, in which a full-width character takes two.
 */
#include "gamemenu/GameMenuText.h"

#include <array>
#include <cstdio>

#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenuData.h"

namespace gamemenu {

namespace {

// Continuation lines of a description start with a line feed and a full-width space.
const std::string& GameMenuIndent() {
  static const std::string indent = "\n" + sjis("　");
  return indent;
}

const std::string& GameMenuWideSpace() {
  static const std::string space = sjis("　");
  return space;
}

int RaceGlyphBase(int32_t kind) {
  switch (kind) {
    case 101:
    case 107:
      return 0x39;
    case 102:
    case 111:
      return 0x3d;
    case 103:
      return 0x4d;
    case 104:
      return 0x36;
    case 105:
      return 0x37;
    case 106:
      return 0x35;
    case 108:
      return 0x3a;
    case 109:
      return 0x3b;
    case 110:
      return 0x3c;
    case 112:
      return 0x3e;
    case 201:
      return 0x4f;
    case 202:
      return 0x40;
    default:
      // Kinds 203 to 212 run in step with the codes: 205 gives 0x41 + 2 = 0x43. Other unlisted
      // kinds share 0x13.
      if (kind >= 203 && kind <= 212) return 0x41 + (kind - 203);
      return 0x13;
  }
}

}  // namespace

std::string PadText(const std::string& text, int width) {
  const bool right = width < 0;
  // Widening before the negation keeps the smallest int from overflowing. PadText("ab", -5) has w
  // = 5 and puts three spaces in front; text already as wide as w comes back whole, never cut.
  const size_t w = size_t(right ? -int64_t(width) : width);
  if (text.size() >= w) return text;
  const std::string fill(w - text.size(), ' ');
  return right ? fill + text : text + fill;
}

std::string PadNumber(int32_t value, int width) { return PadText(std::to_string(value), -width); }

std::string RankName(int32_t rank) {
  static const char* const kRanks[] = {"格〇", "格壱", "格弐", "格参", "格四", "格伍",
                                       "格六", "格七", "格八", "格九", "格拾"};
  if (rank < 0 || rank > 10) return sjis("格？");
  return sjis(kRanks[rank]);
}

std::string ItemKindGlyph(int32_t kind) {
  switch (kind) {
    case 1:
      return "{00}";
    case 2:
      return "{01}";
    case 3:
    case 5:
      return "{02}";
    case 4:
      return "{03}";
    default:
      return GameMenuWideSpace();
  }
}

std::string ElementGlyph(int32_t element) {
  switch (element) {
    case 1:
      return "{0d}";
    case 2:
      return "{0b}";
    case 3:
      return "{0f}";
    default:
      return GameMenuWideSpace();
  }
}

std::string ElementName(int32_t element) {
  switch (element) {
    case 1:
      return sjis("水属性");
    case 2:
      return sjis("木属性");
    case 3:
      return sjis("土属性");
    default:
      return GameMenuWideSpace();
  }
}

std::string AbilityGlyph(int32_t index) {
  static const char* const kGlyphs[] = {"{10}", "{11}", "{12}", "{13}", "{14}", "{15}", "{16}",
                                        "{17}", "{26}", "{18}", "{19}", "{1a}", "{1b}", "{27}",
                                        "{1c}", "{22}", "{1d}", "{1e}", "",     "{1f}"};
  if (index < 0 || index >= int32_t(std::size(kGlyphs))) return kGlyphs[0];
  return kGlyphs[index];
}

// Kinds 10, 20, 30, 900 and 910 have one fixed code and ignore look and variant; the rest add the
// variant to the kind's base and keep the low byte. Kind 203 with variant 2 gives 0x41 + 2, so
// "{43}". The result points into static storage, and the fourth call after this one reuses its
// buffer.
const char* RaceGlyph(int32_t kind, int32_t look, int32_t variant) {
  static std::array<std::array<char, 16>, 4> buffers{};
  static size_t next = 0;
  char* out = buffers[next].data();
  next = (next + 1) % buffers.size();
  switch (kind) {
    case 10:
      std::snprintf(out, 16, "{30}");
      return out;
    case 20:
      std::snprintf(out, 16, "{32}");
      return out;
    case 30:
      std::snprintf(out, 16, "{33}");
      return out;
    case 900:
      std::snprintf(out, 16, "{4b}");
      return out;
    case 910:
      std::snprintf(out, 16, "{43}");
      return out;
    default:
      break;
  }
  if (variant < 0) {
    variant = GetBattleData().LookVariant(kind, look);
    if (variant < 0) variant = 0;
  }
  // An outlandish variant still gives a glyph code, never more than the buffer holds.
  std::snprintf(out, 16, "{%02x}", unsigned(RaceGlyphBase(kind) + int64_t(variant)) & 0xffu);
  return out;
}

// The order matters: a transformed unit of kind 10 shows "{31}" even with a cocoon, and a cocoon
// hides the kind's own glyph. Returning a std::string copies the rotating buffer, so the result
// stays valid after later RaceGlyph calls.
std::string UnitGlyph(int32_t unit, int32_t variant) {
  const UnitMenuInfo info = GetBattleData().MenuInfo(unit);
  if (info.kind == 10 && (info.flags & unit_info_flag::kTransformed)) return "{31}";
  if (info.cocoon >= 0) return "{21}";
  return RaceGlyph(info.kind, info.look, variant);
}

std::string AbilityGlyphs(const std::vector<int32_t>& abilities) {
  std::string out;
  // Number 2 is index 0 and 21 is index 19; others are skipped here, because AbilityGlyph would
  // answer them with the first glyph.
  for (int32_t number : abilities)
    if (number >= 2 && number <= 21) out += AbilityGlyph(number - 2);
  return out;
}

std::string EntryName(int32_t id) {
  const auto entry = GetBattleData().FindNameEntry(id);
  return entry ? entry->name : "";
}

std::string IndentDescription(const std::string& text) {
  std::string out;
  size_t start = 0;
  bool first = true;
  // CR and LF never occur as the second byte of a CP932 character, so the byte search cannot split
  // one. "a\r\n\r\nb" yields a, three empty pieces and b, and only one indent is added. The last
  // piece sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      if (!first) out += GameMenuIndent();
      out.append(text, start, end - start);
      first = false;
    }
    start = end + 1;
  }
  return out;
}

namespace {
std::string EntryDescription(int32_t id) {
  const auto entry = GetBattleData().FindNameEntry(id);
  return entry ? entry->description : "";
}
}  // namespace

std::string EntryText(int32_t id) { return EntryName(id) + GameMenuIndent() + IndentDescription(EntryDescription(id)); }

std::string ItemDescription(int32_t item) {
  BattleData& battle = GetBattleData();
  const GameMenuItemRecord* record = FindGameMenuItem(item);
  std::string out;
  if (record && record->kind == item_kind::kTalisman) {
    const auto [range, area] = battle.SkillRangeAndArea(item);
    const int32_t cost = battle.TalismanCost(item);
    out = "{01}" + PadText(EntryName(item), 41) + " " + sjis("射程") + std::to_string(range) + " " +
          sjis("範囲") + std::to_string(area) + " " + sjis("消費") + (cost < 0 ? "??" : PadNumber(cost, 2));
  } else {
    out = (record ? ItemKindGlyph(record->kind) : GameMenuWideSpace()) + EntryName(item);
  }
  return out + GameMenuIndent() + IndentDescription(EntryDescription(item));
}

std::string SkillDescription(int32_t skill, int32_t unit) {
  BattleData& battle = GetBattleData();
  // Name and annotation fill 42 + 18 = 60 bytes, so short annotations end at the same column; a
  // longer name pushes them right.
  return ElementGlyph(battle.SkillElement(skill)) + PadText(EntryName(skill), 42) +
         PadText(battle.SkillAnnotation(skill, unit), -18) + GameMenuIndent() +
         IndentDescription(EntryDescription(skill));
}

std::string UnitSummaryText(int32_t unit) {
  if (unit == 0) return "";
  BattleData& battle = GetBattleData();
  const UnitDetail d = battle.Detail(unit);
  const std::string& space = GameMenuWideSpace();
  const std::string& indent = GameMenuIndent();
  std::string out = RankName(d.rank) + space + UnitGlyph(unit, -1) + PadText(d.name, 16) + " ";
  // A changed element shows both glyphs with an arrow between, but names the effective one alone.
  if (d.element == d.effectiveElement)
    out += ElementGlyph(d.element) + ElementName(d.element);
  else
    out += ElementGlyph(d.element) + sjis("→") + ElementGlyph(d.effectiveElement) + ElementName(d.effectiveElement);
  out += indent;
  // The flying flag comes from the menu info, not from the detail, and replaces the jump number
  // with a word.
  const bool flying = (battle.MenuInfo(unit).flags & unit_info_flag::kFlying) != 0;
  const std::string gap = sjis("　　　");
  out += sjis("体力：") + PadNumber(d.life, 3) + "/" + PadNumber(d.effectiveMaxLife, 3) + gap + sjis("攻撃力：") +
         PadNumber(d.effectiveAttack, 3) + gap + sjis("陸：") + std::to_string(d.effectiveLandMove) + space +
         sjis("水：") + std::to_string(d.effectiveWaterMove) + space + sjis("跳：") +
         (flying ? sjis("飛行") : std::to_string(d.effectiveJump)) + indent;
  out += sjis("霊力：") + PadNumber(d.spirit, 3) + "/" + PadNumber(d.effectiveMaxSpirit, 3) + gap +
         sjis("精神力：") + PadNumber(d.effectiveMind, 3) + gap + sjis("能力：") + EntryName(d.ability);
  return out;
}

int32_t BattleItemIndex(int32_t item) { return GetBattleData().BattleItemIndex(item); }

}  // namespace gamemenu
