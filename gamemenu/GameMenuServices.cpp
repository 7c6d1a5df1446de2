/*
 * Answers the menus' calls with the live program: sound and the screen rectangle from the
 * adventure layer, process and script calls from global functions, input from DIapp, and icons
 * from the glyph sheet. Callers go through Services(), which dereferences a slot that
 * SetGameMenuServices can refill. A press means down in this frame's device state and up in the
 * previous one. While DIapp is null, each input question answers false.
 */
#include "gamemenu/GameMenuServices.h"

#include "adv/AdventureState.h"
#include "adv/ReadingSeams.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GlyphSheet.h"
#include "platform/dinput/KeyCodes.h"
#include "script/ScriptVars.h"

namespace gamemenu {

void GameMenuServices::PlaySound(const char* name) { ReadingServices().PlaySoundEffect(name); }

bool GameMenuServices::SystemMenuOnTop() { return IsTopProcess("SystemMenu"); }

void GameMenuServices::RaiseScript() { RaiseProcess("Script"); }

// The leading :: picks the global function; without it the method would call itself without end.
void GameMenuServices::SetScriptVar(const char* name, int32_t value) { ::SetScriptVar(name, value); }

bool GameMenuServices::KeyDown(uint8_t code) { return DIapp && (DIapp->Keyboard[code] & 0x80) != 0; }

bool GameMenuServices::KeyPressed(uint8_t code) {
  return DIapp && (DIapp->Keyboard[code] & 0x80) && !(DIapp->KeyboardPrevious[code] & 0x80);
}

bool GameMenuServices::PadPressed(int button) {
  // The range test precedes the lookups, since the button arrays hold 128 entries.
  return DIapp && button >= 0 && button < 128 && (DIapp->Pad.rgbButtons[button] & 0x80) &&
         !(DIapp->PadPrevious.rgbButtons[button] & 0x80);
}

bool GameMenuServices::MouseLeftPressed() {
  return DIapp && (DIapp->Mouse.Buttons[0] & 0x80) && !(DIapp->MousePrevious.Buttons[0] & 0x80);
}

bool GameMenuServices::VerticalFreshPress() {
  using namespace dinput;
  if (!DIapp) return false;
  for (uint8_t code : {uint8_t(DIK_UP), uint8_t(DIK_DOWN), uint8_t(DIK_NUMPAD8), uint8_t(DIK_NUMPAD2)})
    if (KeyPressed(code)) return true;
  const int32_t now = DIapp->Pad.lY, before = DIapp->PadPrevious.lY, edge = DIapp->AxisThreshold;
  // Either direction counts as deflected, so with a threshold of 500 a move from 0 to 600 is a
  // press, but 600 to 700 or straight to -600 is not.
  const bool downNow = now >= edge || now <= -edge, downBefore = before >= edge || before <= -edge;
  return downNow && !downBefore;
}

LayoutView GameMenuServices::View() {
  const AdventureScreen& screen = AdvScreen();
  LayoutView view;
  view.left = screen.visual.left;
  view.top = screen.visual.top;
  view.width = screen.visual.right - screen.visual.left;
  view.height = screen.visual.bottom - screen.visual.top;
  view.scale = screen.baseScale;
  return view;
}

bool GameMenuServices::LoadIconSheet(const char* path) { return LoadGlyphSheet(path, 16, 8, 24); }

void GameMenuServices::ReleaseIconSheet() { ReleaseGlyphSheet(); }

void GameMenuServices::DrawIcon(int cell, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                uint32_t colour) {
  const RECT rect{left, top, right, bottom};
  SetIconFilters(bottom - top, GlobalGlyphSheet().CellSize);
  DrawGlyphSheetCell(&rect, cell, colour);
}

namespace {
std::shared_ptr<GameMenuServices>& GameMenuServicesSlot() {
  static std::shared_ptr<GameMenuServices> slot = std::make_shared<GameMenuServices>();
  return slot;
}
}  // namespace

GameMenuServices& Services() { return *GameMenuServicesSlot(); }

void SetGameMenuServices(std::shared_ptr<GameMenuServices> services) {
  // Null becomes a fresh default object, so the slot is never empty and Services() may dereference
  // it.
  GameMenuServicesSlot() = services ? std::move(services) : std::make_shared<GameMenuServices>();
}

}  // namespace gamemenu
