/*
 * Appends lines to a list and reads them back by index, answering a missing list or an index out
 * of range without touching the items.
 */
#include "gamemenu/MenuLines.h"

#include "menu/ListMenu.h"

namespace gamemenu {

void AddMenuLine(CListMenu* list, uint32_t flags, const std::string& text, int32_t value, uint32_t colour) {
  if (!list) return;
  CListMenuItem item;
  item.flags = flags;
  item.text = text;
  item.color = colour;
  item.value = value;
  list->AddItem(item);
}

bool MenuLineDecidable(CListMenu* list, intptr_t index, uint32_t barring) {
  // The range test must come before GetItem; an index of -1 fails it, so nothing is looked up.
  return list && index >= 0 && size_t(index) < list->items.size() && !(list->GetItem(int(index)).flags & barring);
}

int32_t MenuLineValue(CListMenu* list, intptr_t index, int32_t missing) {
  if (!list || index < 0 || size_t(index) >= list->items.size()) return missing;
  return list->items[size_t(index)].value;
}

}  // namespace gamemenu
