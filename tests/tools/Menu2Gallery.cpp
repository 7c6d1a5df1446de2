#include "tests/tools/Menu2Gallery.h"

#include <cstdio>
#include <lua.hpp>

#include "app/dx/D3DApplication.h"

namespace menu2 {

namespace {
constexpr const char* kGalleryName = "Menu2Gallery";
constexpr uint32_t kBackground = 0xFF101820u;
constexpr const char* kMonsters[] = {"Slime", "Goblin", "Bat",   "Wolf", "Golem", "Wisp",
                                     "Drake", "Imp",    "Harpy", "Ogre", "Lich",  "Hydra"};

std::string CellText(const char* verb, const Cell* cell) {
  char text[64];
  if (cell)
    std::snprintf(text, sizeof text, "%s %d,%d", verb, cell->x, cell->y);
  else
    std::snprintf(text, sizeof text, "%s", verb);
  return text;
}
}  // namespace

GalleryProcess::GalleryProcess() : CProcess(kGalleryName) {
  auto record = [this](const char* who) {
    return [this, who](CMenu2&, bool decided, const Cell* cell) {
      log.push_back(std::string(who) + ": " + CellText(decided ? "decided" : "cancelled", cell));
    };
  };
  // The table: three stat columns with headers, a row header per monster, 6 rows shown.
  const float tablePos[2] = {80, 80}, tableSize[2] = {420, 168};
  table = make_menu(tablePos, tableSize, record("table"));
  table->SetColumnCount(3);
  static const char* kHeads[] = {"HP", "ATK", "DEF"};
  for (int c = 0; c < 3; ++c) {
    table->SetColumnHeader(CMenu2Item(item_flag::kHCentre, kHeads[c]), c);
    table->SelectEditColumn(c);
    for (int r = 0; r < 12; ++r) {
      char value[16];
      std::snprintf(value, sizeof value, "%d", 10 + (r * 37 + c * 11) % 90);
      char tip[48];
      std::snprintf(tip, sizeof tip, "%s of %s", kHeads[c], kMonsters[r]);
      table->AddItem(CMenu2Item(item_flag::kHRight | (r == 4 && c == 1 ? item_flag::kUnselectable : 0u),
                                value, uint32_t(r), tip));
    }
  }
  table->SelectEditColumn(-1);
  for (const char* name : kMonsters) table->AddItem(CMenu2Item(0, name, 0, "A monster of the gallery"));
  table->SelectEditColumn(0);
  table->SetBandSize(120, 0);
  table->SetCellSize(95, 0);  // leaves room for the scroll bar at the right edge
  table->SetWrap(true, true);

  // The command menu: one column, fitted to its texts, in the same group.
  const float commandPos[2] = {560, 80}, fit[2] = {FitMarker, FitMarker};
  commands = make_menu(commandPos, fit, record("commands"));
  for (const char* c : {"Attack", "Skill", "Item", "Defend", "Flee"})
    commands->AddItem(CMenu2Item(0, c, 0, c[0] == 'F' ? "Leave the battle" : nullptr));
  commands->item_at(Cell{0, 2})->flags |= item_flag::kUnselectable;
  commands->SetWrap(true, false);

  // The question: raised in front of both; answering drops it (a callback removing its own menu).
  const float questionPos[2] = {FitMarker, 360}, questionSize[2] = {200, FitMarker};
  question = make_menu(questionPos, questionSize, [this](CMenu2& m, bool decided, const Cell* cell) {
    log.push_back("question: " +
                  CellText(decided ? (cell && cell->y == 0 ? "yes" : "no") : "cancelled", nullptr));
    (void)m;
    question.reset();
  });
  question->SetColumnHeader(CMenu2Item(item_flag::kHCentre, "Keep going?"), 0);
  question->SetBandSize(0, FitMarker);  // the fitted height counts the header band
  question->AddItem(CMenu2Item(item_flag::kHCentre, "Yes"));
  question->AddItem(CMenu2Item(item_flag::kHCentre, "No"));
  question->decideWithoutCell = false;
  CWidgets::Instance().Raise(question.get());
  question->mouseMoveArgument = true;  // its construction's request moves the pointer even without the setting
}

GalleryProcess::~GalleryProcess() {
  question.reset();
  commands.reset();
  table.reset();
}

int GalleryProcess::Draw() {
  D3D_ColorFill(nullptr, kBackground);
  return 0;
}

GalleryProcess* OpenGallery() {
  if (auto* open = dynamic_cast<GalleryProcess*>(FindProcess(kGalleryName))) return open;
  return CreateProcess<GalleryProcess>();
}

namespace {
int OpenGalleryFromScript(lua_State*) {
  OpenGallery();
  return 0;
}
}  // namespace

void RegisterGalleryScriptFunction(lua_State* L) { lua_register(L, "menu2_gallery", OpenGalleryFromScript); }

}  // namespace menu2
