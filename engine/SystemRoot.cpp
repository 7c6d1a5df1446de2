/*
 * Drives one scene per frame as a process on the program's stack. Update first serves the queued
 * scripts and callbacks, then works out the frame time, reads input, runs the overlay's typed
 * words and hands over to the scene's update; Draw wraps the scene, HUD and overlay around the
 * graphics system's frame. A root asked to end does so inside Update, before any of the frame's
 * other work. The services object, the overlay flag, the root list and the refresh cache are
 * shared by the whole program, while queues, input and graphics belong to each root.
 */
#include "engine/SystemRoot.h"

#include <algorithm>

#include "app/Cursor.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/FontStyle.h"
#include "engine/NoDeleter.h"
#include "engine/RenderStateScope.h"
#include "foundation/FileKind.h"
#include "platform/win32/Pointer.h"
#include "platform/win32/WindowEvents.h"

namespace kestrin {
namespace system {

namespace {

std::shared_ptr<root_services_t>& services_slot() {
  static std::shared_ptr<root_services_t> s = std::make_shared<root_services_t>();
  return s;
}

uint32_t g_roots_made = 0;

constexpr uint8_t kLeftCtrl = 0x1D;
constexpr uint8_t kRightCtrl = 0x9D;

bool g_refresh_cached = false;
uint8_t g_refresh_windowed = 0;
uint32_t g_refresh = 0;

}  // namespace

bool root_services_t::ctrl_held() {
  if (!DIapp) return false;
  return (DIapp->Keyboard[kLeftCtrl] & 0x80) || (DIapp->Keyboard[kRightCtrl] & 0x80);
}

bool root_services_t::apps_held() { return win32::GetKeyState(win32::VK_APPS) != 0; }

void root_services_t::set_cursor_state(int state) { SetCursorState(state); }

int root_services_t::cursor_state() { return g_cursorState; }

bool root_services_t::device_ok() {
  return D3dapp && D3dapp->Device && D3dapp->Device->TestCooperativeLevel() >= 0;
}

root_services_t& services() { return *services_slot(); }

void set_services(std::shared_ptr<root_services_t> s) {
  // The slot is never left null, so services() can dereference it unchecked. Swapping drops the
  // slot's share of the old object, and a reference kept from an earlier services() call may
  // dangle.
  services_slot() = s ? std::move(s) : std::make_shared<root_services_t>();
}

bool& overlay_drawing() {
  static bool on = false;
  return on;
}

// ---- developer overlay ----

bool dev_overlay_t::add_2d(uint32_t key, std::function<void()> draw) {
  auto has = [&](const std::vector<entry_t>& list) {
    return std::any_of(list.begin(), list.end(), [&](const entry_t& e) { return e.key == key; });
  };
  if (has(entries_3d) || has(entries_2d)) return false;
  entries_2d.push_back(entry_t{std::move(draw), false, key});
  return true;
}

void dev_overlay_t::show(uint32_t key) {
  for (auto* list : {&entries_3d, &entries_2d})
    for (entry_t& e : *list)
      if (e.key == key) e.shown = true;
}

bool dev_overlay_t::step() {
  root_services_t& s = services();
  bool& on = overlay_drawing();
  if (MatchTypedWord("quilmarsk") && s.apps_held()) {
    s.play_sound(on ? "se002" : "se001");
    on = !on;
  }
  if (on) {
    const std::string& typed = TypedKeys();
    auto ends_with_word = [&] {
      static const std::string word = "tondrel";
      if (typed.size() < word.size()) return false;
      for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(typed[typed.size() - word.size() + i])) != word[i]) return false;
      return true;
    };
    if (ends_with_word()) {
      bool matched = false;
      if (s.apps_held()) {
        for (auto* list : {&entries_3d, &entries_2d}) {
          for (entry_t& e : *list) {
            char word[16];
            // The entry's letter goes in front of the word, so key 't' makes "ttondrel": eight
            // characters and the terminator, which fit the 16 bytes.
            std::snprintf(word, sizeof word, "%c%s", static_cast<char>(e.key), "tondrel");
            if (MatchTypedWord(word)) {
              s.play_sound(e.shown ? "se002" : "se001");
              e.shown = !e.shown;
              matched = true;
              break;
            }
          }
          if (matched) break;
        }
      }
      if (!matched && ends_with_word()) MatchTypedWord(nullptr);
    }
  }
  // This latches: once the overlay has been on, step answers true from then on, and Update goes on
  // calling poll_keys after it is switched off.
  if (used) return true;
  if (on) {
    used = true;
    return true;
  }
  return false;
}

void dev_overlay_t::draw_3d() {
  D3DXVECTOR3 eye, at, up;
  D3D_GetView(&eye, &at, &up);
  // Eye and target shift by the same offset, so the view direction stays; the old view goes back
  // once the entries are drawn.
  D3DXVECTOR3 movedEye = eye, movedAt = at;
  movedEye.x += offset[0];
  movedEye.y += offset[1];
  movedEye.z += offset[2];
  movedAt.x += offset[0];
  movedAt.y += offset[1];
  movedAt.z += offset[2];
  D3D_SetView(&movedEye, &movedAt, &up);
  for (entry_t& e : entries_3d)
    if (e.shown && e.draw) e.draw();
  D3D_SetView(&eye, &at, &up);
}

void dev_overlay_t::draw_2d() {
  for (entry_t& e : entries_2d)
    if (e.shown && e.draw) e.draw();
}

// The "t" entry: a half-transparent band at the bottom of the back buffer
// with one green line per text provider.
void draw_overlay_text(dev_overlay_t& overlay) {
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (!device) return;
  static D3DFont* font = nullptr;
  if (!font) {
    FontStyle style = g_fontTable[kFaceMsGothic][kVariantNormalAliased];
    style.LogFont.lfHeight = 13;
    GetFont(&font, &style, 13);
  }
  float width = static_cast<float>(D3dapp->PresentParameters.BackBufferWidth);
  float height = static_cast<float>(D3dapp->PresentParameters.BackBufferHeight);
  float line = font && font->CellHeight > 0 ? static_cast<float>(font->CellHeight) : 13.0f;
  float n = static_cast<float>(overlay.text_providers.size());
  // Three providers at 13 pixels a line in a 600-pixel buffer put the top at 600 - 39 - 2.5 =
  // 558.5.
  float top = height - n * line - 2.5f;
  struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
  };
  const uint32_t kBand = 0x80000000u;
  Vertex band[4] = {{-0.5f, top, 0, 1, kBand},
                    {width - 0.5f, top, 0, 1, kBand},
                    {width - 0.5f, height - 0.5f, 0, 1, kBand},
                    {-0.5f, height - 0.5f, 0, 1, kBand}};
  graphic::render_states_scope_t scope;
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_SPECULARENABLE, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTexture(0, nullptr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, band, sizeof(Vertex));
  if (!font) return;
  D3DCOLOR old = font->DefaultColor;
  font->DefaultColor = 0xFF00FF00u;
  // Lines climb from the bottom in the map's key order: with 13-pixel lines in a 600-pixel buffer
  // the first key sits at 587, the next at 574. An empty provider still uses up its line, in step
  // with the count that sized the band.
  float y = height - line;
  for (auto& [key, provider] : overlay.text_providers) {
    std::string text = provider ? provider() : std::string();
    font->Draw(1.0f, y, nullptr, 0, text.data(), text.data() + text.size());
    y -= line;
  }
  font->DefaultColor = old;
}

// ---- the root ----

system_t::system_t(const std::string& script) : CProcess("battle") {
  graphics = std::make_unique<graphic::system_t>(&owner_record);
  input = std::make_unique<input::system_t>();
  // Only input deletes the object; a copy of the holder kept longer than this root would dangle.
  input_holder = std::shared_ptr<input::system_t>(input.get(), smart_ptr::no_deleter_t{});
  instance_number = ++g_roots_made;
  default_script = script;
  if (default_script.empty()) default_script = services().current_script_name();
  roots().push_front(this);
  services().set_cursor_state(cursor_wanted);
  overlay.add_2d('t', [this] { draw_overlay_text(overlay); });
  overlay.show('t');
}

system_t::~system_t() {
  owner_record.clear();
  auto& list = roots();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // Queued functions go while input and graphics still exist, since what they captured may refer
  // to either.
  callbacks.clear();
  script_keys.clear();
  input_holder.reset();
  input.reset();
  graphics.reset();
}

bool system_t::may_act() { return IsTopProcess(name.c_str()) || IsTopProcess("Script"); }

bool system_t::may_update(bool) {
  if (g_pause) return false;
  // A screen over the scene that held the latest poll's input (a game menu, a message box) is its top as
  // much as a process above it would be.
  if (DIapp && DIapp->PollTaken()) return false;
  return FindProcess(nullptr) == this;
}

bool system_t::start_queued_script() {
  if (script_keys.empty()) return false;
  // The key is taken off the queue before it is made or called, so one with an empty label or a
  // failing call is dropped, not tried again.
  std::function<script_key_t()> make = std::move(script_keys.front());
  script_keys.pop_front();
  script_key_t key = make ? make() : script_key_t{};
  if (key.label.empty()) return false;
  std::string script = key.name.empty() ? default_script : key.name;
  if (!services().call_script(GetFilePath(file_kind::kScript, script.c_str()), key.label)) return false;
  RaiseProcess("Script");
  return true;
}

int system_t::Update(double elapsed) {
  root_services_t& s = services();
  double t = scale_time(elapsed, s.ctrl_held());
  bool on_top = FindProcess(nullptr) == this;
  if (on_top) {
    script_running = false;
    if (start_queued_script()) script_running = true;
  }
  // The stack is searched again because making a key or calling a script can change it. Callbacks
  // also wait until no script key is queued.
  if (!script_running && !callbacks.empty() && script_keys.empty() && FindProcess(nullptr) == this) {
    while (!callbacks.empty()) {
      // Moved out and popped first, so a callback may queue others while it runs; those run in
      // this same loop. False leaves Update at once with no member touched, and the rest stay
      // queued.
      std::function<bool()> callback = std::move(callbacks.front());
      callbacks.pop_front();
      if (callback && !callback()) return 0;
    }
  }
  may_update_now = may_update(true);
  if (end_requested) {
    // The order is fixed: the capture needs the frame just drawn, and DeleteProcess comes last
    // because this root must not be used after it.
    Draw();
    s.capture_to_layer(capture_layer);
    s.set_script_var(result_variable, result_value);
    DeleteProcess(this);
    return 0;
  }
  double dt = t;
  if (first_frame) {
    // The first frame counts as 1/60 second whatever elapsed says, so a long gap before it does
    // not make the scene jump. A pause still turns it into 0.
    dt = 1.0 / 60.0;
    first_frame = false;
  }
  if (g_pause) dt = 0;
  frame_time = dt;
  if (blank_time > 0) blank_time -= dt;
  graphics->activate();
  input->update();
  before_first_update = false;
  input_consumed = false;
  if (overlay.step()) poll_keys(dt, overlay_drawing());
  // A scene that may not act is still updated, but with 0 seconds.
  double act = may_act() ? dt : 0.0;
  int result = 0;
  // Even on false the code below writes frame_time, so update must not delete this root; a scene
  // ends through end_requested.
  if (update(act)) {
    // Commands queued in a frame the scene may not act on are dropped.
    if (!may_update_now || not_playing()) input->events.clear();
    // A state of 0 in force is overridden even when the wish is unchanged: wanted 1, applied 1 and
    // state 0 sets 1 again. A wanted 0 is only noted here, not passed on.
    if (cursor_wanted != cursor_applied || s.cursor_state() == 0) {
      cursor_applied = cursor_wanted;
      if (cursor_wanted != 0) s.set_cursor_state(cursor_wanted);
    }
    if (!script_keys.empty() && FindProcess(nullptr) == this) {
      if (start_queued_script() && !script_running) script_running = true;
    }
    result = 1;
  }
  frame_time = 0;
  return result;
}

int system_t::Draw() {
  if (!services().device_ok()) return 0;
  graphics->activate();
  if (blank_time > 0) {
    graphics->begin_frame(clear_flags);
    graphics->end_frame();
    return 1;
  }
  graphics->begin_frame(clear_flags);
  {
    graphic::scene_states_scope_t scope;
    draw_scene();
    if (overlay_drawing()) overlay.draw_3d();
  }
  {
    graphic::render_states_scope_t scope;
    draw_hud();
  }
  graphics->end_frame();
  if (overlay_drawing()) {
    graphic::render_states_scope_t scope;
    overlay.draw_2d();
  }
  return 1;
}

int system_t::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
  graphics->activate();
  // The low word of wParam is 0 when the window is being deactivated, so only activation counts
  // here.
  if ((message == win32::WM_ACTIVATE && (wParam & 0xFFFF) != 0) || message == win32::WM_EXITMENULOOP)
    services().set_cursor_state(cursor_wanted);
  if (message == win32::WM_ACTIVATEAPP && wParam != 0) on_activate();
  return filter_message(window, message, wParam, lParam) ? 1 : 0;
}

std::deque<system_t*>& roots() {
  static std::deque<system_t*> list;
  return list;
}

std::deque<system_t*>::iterator find_system_process() {
  auto& list = roots();
  return std::find_if(list.begin(), list.end(), [](system_t* r) { return r->name == "battle"; });
}

uint32_t refresh_rate() {
  if (g_refresh_cached && g_refresh_windowed == g_windowed) return g_refresh;
  uint32_t rate = 0;
  if (!g_windowed && D3dapp) rate = D3dapp->PresentParameters.FullScreen_RefreshRateInHz;
  // Full screen may report 0, meaning the display's default rate, so the desktop mode is asked
  // then, as it is for a window. If that fails too, 0 is cached.
  if (rate == 0) {
    int desktop = 0;
    if (win32::GetDesktopMode(nullptr, nullptr, &desktop)) rate = static_cast<uint32_t>(desktop);
  }
  g_refresh = rate;
  g_refresh_windowed = g_windowed;
  g_refresh_cached = true;
  return rate;
}

bool needs_frame_pacing() {
  if (!D3dapp) return true;
  if (D3dapp->PresentParameters.PresentationInterval != 0) return true;
  uint32_t rate = refresh_rate();
  // A rate of 60 or 75 needs no pacing; 144 does, and so does 0, the unknown rate.
  return !(rate >= 45 && rate <= 75);
}

void reset_refresh_cache() { g_refresh_cached = false; }

win32::POINT cursor_position(win32::POINT* out) {
  win32::POINT p{};
  if (!win32::GetCursorPos(&p) || !win32::ScreenToClient(g_mainWindow, &p)) p = win32::POINT{};
  if (out) *out = p;
  return p;
}

}  // namespace system
}  // namespace kestrin
