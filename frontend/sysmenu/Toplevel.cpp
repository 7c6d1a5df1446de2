/*
 * Keeps the floating menus on one global stack and freezes the game scene behind them for as long
 * as one exists. A menu's constructor takes a shared reference to the one process, making it if
 * none lives; the process's constructor copies the back buffer, dims the list menus and hides
 * balloons and sprites. Window messages and the frame's update both go through Dispatch, which
 * offers them to the registered handlers, newest first, until one returns false. Closing a menu
 * takes it off the stack, and when the last reference to the process goes, its destructor gives
 * the scene its saved state back. The half-size picture's plane outlives the process in a
 * one-place keep, so the next opening can use it again.
 */
#include "frontend/sysmenu/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "engine/Sprite.h"
#include "foundation/Log.h"
#include "foundation/TextEncoding.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "menu/Balloon.h"
#include "menu/ListMenu.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"

namespace sysmenu {

namespace {

// The stack's entries are owning references, so erasing one may destroy the menu on the spot.
// Index 0 is the bottom.
std::deque<std::shared_ptr<toplevel_menu_t>>& ToplevelStack() {
  static std::deque<std::shared_ptr<toplevel_menu_t>> stack;
  return stack;
}

// Weak on purpose: a strong reference here would keep the process, and with it the frozen scene,
// alive after the last menu has gone.
std::weak_ptr<toplevel_t>& ToplevelProcessSlot() {
  static std::weak_ptr<toplevel_t> slot;
  return slot;
}

/// The automatic placement of `menu2::make_menu`.
const float kToplevelAutoPlacement[2] = {menu2::FitMarker, menu2::FitMarker};

// dynamic_cast also matches classes derived from T, so asking for a base type finds its special
// kinds too.
template <class T>
bool ToplevelStackHolds() {
  for (const auto& m : ToplevelStack())
    if (dynamic_cast<const T*>(m.get())) return true;
  return false;
}

// The queue hands WM_QUIT out whatever the filter; it is put back and ends the flush.
void FlushToplevelRange(win32::UINT first, win32::UINT last) {
  win32::HWND window = Services().MainWindow();
  win32::MSG msg;
  while (win32::PeekMessage(&msg, window, first, last, win32::PM_REMOVE)) {
    // Fetching WM_QUIT removed it from the queue, so it is posted again with the same exit code.
    // Going on after that would fetch the same quit over and over.
    if (msg.message == win32::WM_QUIT) {
      win32::PostQuitMessage(int(msg.wParam));
      return;
    }
  }
}

// The frozen frame's plane, with its render-target texture, is kept between openings: making them anew was
// a good part of what opening a menu cost. It is a plane of the plane list, so the device's end empties it
// and it is not taken again; a device reset that finds it idle lets it go as well (the back buffer may
// change size).
class KeptFramePlane : public D3DPlane {
 public:
  ~KeptFramePlane() override;
  void OnLostDevice() override;

  // The back-buffer halves the texture was made for; TakeFramePlane compares them to decide
  // whether the kept plane still fits.
  uint32_t madeWidth = 0, madeHeight = 0;
};

/// The kept plane while no process holds it (its one reference is the keep's), else null.
KeptFramePlane*& IdleFramePlane() {
  static KeptFramePlane* idle = nullptr;
  return idle;
}

KeptFramePlane::~KeptFramePlane() {
  // If the plane is destroyed while idle, the keep must forget it, or the next TakeFramePlane
  // would use a dangling pointer.
  if (IdleFramePlane() == this) IdleFramePlane() = nullptr;
}

void KeptFramePlane::OnLostDevice() {
  D3DPlane::OnLostDevice();
  // A process drawing it keeps it: the reset walk carries its texture over.
  if (IdleFramePlane() != this) return;
  // The keep is emptied before its reference is released, as Release may destroy this object. No
  // member may be touched after it.
  IdleFramePlane() = nullptr;
  Release();
}

// A process's plane comes back to the keep while the device lives.
void ReturnFramePlane(D3DPlane* plane) {
  // The cast holds because this deleter is attached only in TakeFramePlane, which makes nothing
  // but KeptFramePlane objects. With the keep already full or the device gone, the reference is
  // released instead.
  if (!IdleFramePlane() && D3dapp && D3dapp->Device) {
    IdleFramePlane() = static_cast<KeptFramePlane*>(plane);
    return;
  }
  plane->Release();
}

/// The kept plane when it has this size, else a new one; null when none can be made.
std::shared_ptr<D3DPlane> TakeFramePlane(uint32_t w, uint32_t h) {
  // The exchange moves the keep's reference to this function and leaves the keep empty, so one
  // plane is never handed to two holders. Each way out either releases that reference or wraps it
  // in the returned pointer.
  KeptFramePlane* plane = std::exchange(IdleFramePlane(), nullptr);
  if (plane && (plane->Ended() || plane->madeWidth != w || plane->madeHeight != h)) {
    plane->Release();
    plane = nullptr;
  }
  if (!plane) {
    plane = D3DPlaneList().Create<KeptFramePlane>();
    if (FAILED(plane->CreateTexture(w, h, D3DFMT_A8R8G8B8)) || !plane->Texture || !plane->Texture->Texture2D()) {
      plane->Release();
      return nullptr;
    }
    const float tw = float(w), th = float(h);
    // The corners lie half a pixel up and left because Direct3D 9 puts pixel centres on whole
    // coordinates. For w = 640 they run from -0.5 to 639.5, which is still 640 wide.
    const PlaneVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
        {tw - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
        {-0.5f, th - 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
        {tw - 0.5f, th - 0.5f, 0, 1, 0xFFFFFFFFu, 1, 1},
    };
    if (FAILED(plane->CreateVB(D3DPT_TRIANGLESTRIP, D3DPlane::kFVF1, quad, 4, 0, D3DPOOL_SYSTEMMEM))) {
      plane->Release();
      return nullptr;
    }
    plane->SetName("System menu BG");
    plane->Texture->SetName("System menu BG");
    plane->madeWidth = w;
    plane->madeHeight = h;
  }
  // The custom deleter replaces delete: when the last shared pointer goes, the plane returns to
  // the keep or has its reference released.
  return std::shared_ptr<D3DPlane>(plane, ReturnFramePlane);
}

}  // namespace

// ---- the process ----

toplevel_t::toplevel_t() : CProcess(kSystemMenuProcessName) {
  CaptureBackground();
  // The active list is noted before any list menu is touched, so that the destructor can
  // reactivate the same one.
  savedActive = CListMenu::Active();
  DimListMenus();
  // Widgets raised before the barrier stay in the frozen picture only.
  const float origin[2] = {0, 0};
  // The barrier is a widget that is never shown or drawn and only marks a height. Raising it gives
  // it the group that becomes the lowest one drawn; a menu raises its own widget after the process
  // exists, and so lands above it.
  barrier = std::make_shared<menu2::CMenu2>(origin, origin, nullptr);
  barrier->shown = false;
  barrier->drawn = false;
  menu2::CWidgets& widgets = menu2::CWidgets::Instance();
  widgets.Raise(barrier.get());
  widgets.lowestDrawnGroup = barrier->group;
  for (const auto& b : CBalloon::List()) {
    // True means the balloon was visible. This has to be read before the next line sets the hidden
    // flag.
    balloons[b.get()] = (b->flags & kBalloonHiddenFlag) == 0;
    b->flags |= kBalloonHiddenFlag;
  }
  for (ISprite* sprite : LiveSpriteList()) {
    // Both bits are saved before they are cleared below. The serial is stored because an address
    // alone cannot tell this sprite from a later one allocated in the same place.
    sprites[sprite] = {sprite->Serial, (sprite->Flags & SPRITE_VISIBLE) != 0,
                       (sprite->Flags & SPRITE_PLAYING) != 0};
    sprite->Flags &= ~(SPRITE_VISIBLE | SPRITE_PLAYING);
  }
}

// Undoes the constructor when the last reference goes. It walks the live objects and looks each
// one up in the saved maps, never following a saved pointer, since the object behind it may have
// been destroyed while the menus were open.
toplevel_t::~toplevel_t() {
  for (ISprite* sprite : LiveSpriteList()) {
    auto it = sprites.find(sprite);
    // A sprite made while the menus were open has no entry, or has another serial at a reused
    // address. Its flags are its own and stay as they are.
    if (it == sprites.end() || it->second.serial != sprite->Serial) continue;
    sprite->Flags = (sprite->Flags & ~(SPRITE_VISIBLE | SPRITE_PLAYING)) |
                    (it->second.shown ? SPRITE_VISIBLE : 0) | (it->second.playing ? SPRITE_PLAYING : 0);
  }
  sprites.clear();
  for (const auto& b : CBalloon::List()) {
    auto it = balloons.find(b.get());
    if (it == balloons.end()) continue;
    if (it->second)
      b->flags &= ~kBalloonHiddenFlag;
    else
      b->flags |= kBalloonHiddenFlag;
  }
  balloons.clear();
  menu2::CWidgets::Instance().lowestDrawnGroup = 0;
  barrier.reset();
  RestoreListMenus();
  // The list may have been closed meanwhile, so it is looked up before use. Restoring comes first,
  // so it is reactivated with its own flags and colours.
  if (savedActive && CListMenu::Exists(savedActive)) CListMenu::Reactivate(savedActive);
  savedActive = nullptr;
  background.reset();
  Services().ResetMouseButtons();
  // By now the slot's reference to this process has expired, and dropping it frees the shared
  // control block. The test spares the slot if it already refers to a newer process.
  if (ToplevelProcessSlot().expired()) ToplevelProcessSlot().reset();
}

// Copies the back buffer, shrunk to half size, into the plane's texture and scales the plane back
// up to the screen. Any failure leaves background null, which Draw accepts.
void toplevel_t::CaptureBackground() {
  background.reset();
  IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  if (!device) return;
  const uint32_t screenW = D3dapp->PresentParameters.BackBufferWidth;
  const uint32_t screenH = D3dapp->PresentParameters.BackBufferHeight;
  const uint32_t w = screenW / 2, h = screenH / 2;
  // Integer halving turns a side of 0 or 1 into 0, and no texture can be made with that size.
  if (w == 0 || h == 0) return;
  std::shared_ptr<D3DPlane> plane = TakeFramePlane(w, h);
  if (!plane) return;
  // Without a copy of the frame the menus stand on black.
  std::shared_ptr<IDirect3DSurface9> back, level;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back ||
      FAILED(plane->Texture->Texture2D()->GetSurfaceLevel(0, &level)) || !level ||
      FAILED(device->StretchRect(back.get(), nullptr, level.get(), nullptr, D3DTEXF_LINEAR)))
    return;
  plane->X = 0;
  plane->Y = 0;
  // The scale comes from the real sizes and is not fixed at 2, because halving rounds down. A
  // width of 1365 gives 682, and 1365 / 682 ≈ 2.0015 covers the last column, where 2 would reach
  // only 1364.
  plane->ScaleX = float(screenW) / float(w);
  plane->ScaleY = float(screenH) / float(h);
  plane->Flags |= D3DPlane::kPositionDirty;
  plane->Transform(true);
  // Stored only after the copy has succeeded. On the earlier returns the local pointer's deleter
  // puts the plane back in the keep.
  background = std::move(plane);
}

void toplevel_t::DimListMenus() {
  for (const auto& menu : CListMenu::Menus()) {
    auto [it, added] = listMenus.try_emplace(menu.get());
    ListMenuEntry& e = it->second;
    // A menu that was already handled is skipped: a second pass would save the dimmed colours and
    // set flags as the originals.
    if (!added || e.applied) continue;
    e.savedDim = (menu->style & kListMenuDimFlag) ? -1 : 1;
    e.savedLock = (menu->style & kListMenuLockFlag) ? -1 : 1;
    menu->style |= kListMenuDimFlag | kListMenuLockFlag;
    for (CListMenuItem& item : menu->items) {
      // Each colour channel is halved and alpha is kept: 0xFF804020 becomes 0xFF402010.
      const uint32_t dimmed = HalfColor(item.color);
      e.colors[item.key] = {item.color, dimmed};
      item.color = dimmed;
    }
    e.applied = true;
  }
}

// Goes through the living list menus, so entries of menus closed meanwhile are simply dropped at
// the end. A list menu opened after the dimming has no entry and is left alone.
void toplevel_t::RestoreListMenus() {
  for (const auto& menu : CListMenu::Menus()) {
    auto it = listMenus.find(menu.get());
    if (it == listMenus.end() || !it->second.applied) continue;
    const ListMenuEntry& e = it->second;
    const auto put = [&](uint32_t flag, int saved) {
      if (saved < 0)
        menu->style |= flag;
      else
        menu->style &= ~flag;
    };
    // Both flags are written back whether they were set or clear, so a flag that was set before
    // the menus opened survives them.
    put(kListMenuDimFlag, e.savedDim);
    put(kListMenuLockFlag, e.savedLock);
    // Keyed by item: a list rebuilt meanwhile gives its new items no colour of the old ones.
    for (CListMenuItem& item : menu->items)
      if (auto saved = e.colors.find(item.key); saved != e.colors.end()) item.color = saved->second.first;
  }
  listMenus.clear();
}

int toplevel_t::Update(double elapsedSeconds) {
  double seconds = elapsedSeconds;
  // The message carries the address of a local variable, so a handler must read the seconds during
  // the call and not keep the pointer. A handler that returns false also stops the update for
  // older handlers and for the process below.
  return Dispatch(Services().MainWindow(), kMenuUpdateMessage, 0, reinterpret_cast<win32::LPARAM>(&seconds))
             ? 1
             : 0;
}

namespace {

/// One state the draw sets and gives back: 0 render state, 1 sampler 0, 2 texture stage 0.
struct ToplevelDrawState {
  int kind;
  uint32_t type;
  uint32_t value;
};

// Depth testing is on but passes every pixel and writes nothing, so the picture covers the screen
// whatever the depth buffer holds. Source-alpha blending is what lets Draw lay several faint
// copies over each other.
const ToplevelDrawState kToplevelDrawStates[] = {
    {0, D3DRS_LIGHTING, 0},
    {0, D3DRS_ALPHAREF, 0},
    {0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {0, D3DRS_FOGENABLE, 0},
    {0, D3DRS_CULLMODE, D3DCULL_CCW},
    {0, D3DRS_SPECULARENABLE, 0},
    {0, D3DRS_STENCILENABLE, 0},
    {0, D3DRS_ZENABLE, 1},
    {0, D3DRS_ZWRITEENABLE, 0},
    {0, D3DRS_ZFUNC, D3DCMP_ALWAYS},
    {0, D3DRS_SEPARATEALPHABLENDENABLE, 0},
    {0, D3DRS_ALPHABLENDENABLE, 1},
    {0, D3DRS_ALPHATESTENABLE, 0},
    {0, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
    {1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
    {1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
    {1, D3DSAMP_MINFILTER, D3DTEXF_POINT},
    {1, D3DSAMP_MAGFILTER, D3DTEXF_POINT},
    {2, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {2, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {2, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {2, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {2, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {2, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {2, D3DTSS_TEXCOORDINDEX, 0},
    {2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
};

// A kind other than 0 or 1 counts as a texture stage state, here and in ToplevelSetState. The two
// must agree, or a value would be put back in a different place from where it was read.
HRESULT ToplevelGetState(IDirect3DDevice9* d, const ToplevelDrawState& s, uint32_t* v) {
  if (s.kind == 0) return d->GetRenderState(D3DRENDERSTATETYPE(s.type), v);
  if (s.kind == 1) return d->GetSamplerState(0, D3DSAMPLERSTATETYPE(s.type), v);
  return d->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s.type), v);
}

void ToplevelSetState(IDirect3DDevice9* d, const ToplevelDrawState& s, uint32_t v) {
  if (s.kind == 0)
    d->SetRenderState(D3DRENDERSTATETYPE(s.type), v);
  else if (s.kind == 1)
    d->SetSamplerState(0, D3DSAMPLERSTATETYPE(s.type), v);
  else
    d->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s.type), v);
}

}  // namespace

// Saves each listed state and sets its drawing value, clears to black, draws the picture if there
// is one and puts the states back. It returns 1 even when there is no device.
int toplevel_t::Draw() {
  IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  if (!device) return 1;
  constexpr size_t kCount = sizeof kToplevelDrawStates / sizeof kToplevelDrawStates[0];
  uint32_t saved[kCount] = {};
  bool wasSaved[kCount] = {};
  for (size_t i = 0; i < kCount; ++i) {
    // Reading a state can fail, for instance on a pure device. Such a state is not written back
    // later, as its saved slot holds only the initial zero.
    wasSaved[i] = SUCCEEDED(ToplevelGetState(device, kToplevelDrawStates[i], &saved[i]));
    ToplevelSetState(device, kToplevelDrawStates[i], kToplevelDrawStates[i].value);
  }
  D3D_SetRenderTarget(nullptr);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
  if (background) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The resting position is kept and put back after the loop; otherwise the half-pixel shift
    // below would add up from frame to frame.
    const float px = background->X, py = background->Y;
    // Five copies at alpha 32 over black: the scene at about half brightness, softened by the spread.
    background->Color = (background->Color & 0x00FFFFFFu) | (32u << 24);
    background->Flags |= D3DPlane::kColorDirty | D3DPlane::kAlphaDirty;
    const float x = px + 0.5f, y = py + 0.5f;
    // The spread grows with the screen scale: at 2 the four outer copies are shifted by 3.
    const float d = float(GetMenuSettings().screenScale) * 1.5f;
    const float spots[5][2] = {{x, y}, {x, y + d}, {x, y - d}, {x + d, y}, {x - d, y}};
    // Each copy replaces 32/255 of what lies under it, so after five the black keeps (1 -
    // 0.1255)^5 ≈ 0.51 and an evenly coloured area shows at about 49 per cent.
    for (const auto& spot : spots) {
      background->X = spot[0];
      background->Y = spot[1];
      background->Flags |= D3DPlane::kPositionDirty;
      background->Draw(false);
    }
    background->Color |= 0xFF000000u;
    background->Flags |= D3DPlane::kColorDirty | D3DPlane::kAlphaDirty;
    background->X = px;
    background->Y = py;
    background->Flags |= D3DPlane::kPositionDirty;
    // The filters go back to the list's values; the reverse walk below restores the rest.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
  for (size_t i = kCount; i-- > 0;)
    if (wasSaved[i]) ToplevelSetState(device, kToplevelDrawStates[i], saved[i]);
  return 1;
}

int toplevel_t::OnMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                          win32::LPARAM lParam) {
  return Dispatch(window, message, wParam, lParam) ? 1 : 0;
}

int toplevel_t::Register(MenuHandler handler) {
  if (!handler) return 0;
  // Keys count down from -1, so in the ascending map the newest handler comes first. 0 is never
  // given out and stands for "not registered".
  const int key = --registrationCounter;
  handlers[key] = std::move(handler);
  return key;
}

// An unknown key is ignored. A handler may remove itself while it runs, because Dispatch calls a
// copy.
void toplevel_t::Unregister(int key) { handlers.erase(key); }

bool toplevel_t::Dispatch(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                          win32::LPARAM lParam) {
  // A handler may close the last menu, which ends this process: keep it until the walk is over.
  auto keep = weak_from_this().lock();
  // Walk by key, so a handler that changes the table cannot leave the walk on a dead entry.
  bool started = false;
  int last = 0;
  for (;;) {
    // The walk resumes at the first key above the last one called. With keys -3, -2 and -1, if -3
    // removes -2 the next is -1. A handler registered during the walk gets a lower key, such as
    // -4, and first takes part in the next message.
    auto it = started ? handlers.upper_bound(last) : handlers.begin();
    if (it == handlers.end()) return true;
    started = true;
    last = it->first;
    MenuHandler handler = it->second;  // the entry may go while it runs
    if (!handler(window, message, wParam, lParam)) return false;
  }
}

// ---- the menus ----

toplevel_menu_t::toplevel_menu_t(bool openerFlag) : opener(openerFlag), process(GetToplevelProcess()) {
  // The process member is set in the initialiser list, so the scene is frozen and the barrier
  // raised before this widget exists. The callback holds a bare this, which the destructor has to
  // disconnect.
  widget = menu2::make_menu(kToplevelAutoPlacement, kToplevelAutoPlacement,
                            [this](menu2::CMenu2& w, bool decided, const menu2::Cell* cell) {
                              // Closing inside decide may drop the last owner; finish the call first.
                              auto keep = weak_from_this().lock();
                              decide(w, decided, cell);
                            });
  menu2::CWidgets::Instance().Raise(widget.get());
  SetWidgetFont(*widget, MenuFontHeight(float(GetMenuSettings().screenScale)));
  if (auto& frame = widget->frameLook.look; frame && frame->scale != 1.0f) {
    frame->SetScale(1.0f);
    // The frame's metrics follow its scale, so the layout has to be worked out again.
    widget->dirty |= menu2::CMenu2::kDirtyLayout;
  }
}

toplevel_menu_t::~toplevel_menu_t() {
  // The widget is shared and may outlive the menu; without its callback it cannot call into a
  // destroyed object.
  if (widget) widget->OnResult = nullptr;
}

void toplevel_menu_t::close(bool flag) {
  closeFlag = flag;
  // This may drop the last reference and destroy the menu, so nothing may follow it here. A caller
  // that needs the menu afterwards must hold its own shared pointer.
  RemoveToplevelMenu(this);
}

// With a null process or an empty handler the key is 0, and the destructor then has nothing to
// remove.
menu_registration_t::menu_registration_t(const std::shared_ptr<toplevel_t>& p, MenuHandler handler)
    : process(p), key(p ? p->Register(std::move(handler)) : 0) {}

menu_registration_t::~menu_registration_t() {
  if (key == 0) return;
  if (auto p = process.lock()) p->Unregister(key);
}

// The base is built first, so process is already set when the handler is registered. On the way
// down the registration goes before the base lets go of the process, so the key is removed while
// the table still exists.
toplevel_menu_ex::toplevel_menu_ex(bool openerFlag)
    : toplevel_menu_t(openerFlag),
      registration(process, [this](win32::HWND w, win32::UINT m, win32::WPARAM wp, win32::LPARAM lp) {
        // The handler may close this menu; keep it alive until it returns.
        auto keep = weak_from_this().lock();
        return window_message(w, m, wp, lp);
      }) {}

// ---- the stack ----

std::shared_ptr<toplevel_t> GetToplevelProcess() {
  // The slot does not own the process, so the caller must keep the returned pointer. Dropping it
  // with no other holder would unfreeze the scene at once.
  if (auto p = ToplevelProcessSlot().lock()) return p;
  auto p = std::make_shared<toplevel_t>();
  ToplevelProcessSlot() = p;
  return p;
}

std::shared_ptr<toplevel_t> FindToplevelProcess() { return ToplevelProcessSlot().lock(); }

void PushToplevelMenu(std::shared_ptr<toplevel_menu_t> menu) {
  if (menu) ToplevelStack().push_back(std::move(menu));
}

bool RemoveToplevelMenu(const toplevel_menu_t* menu) {
  auto& stack = ToplevelStack();
  // The pointer is only compared, never followed, so one that is not on the stack simply gives
  // false.
  auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& m) { return m.get() == menu; });
  if (it == stack.end()) return false;
  // Out of the stack first: the menu's destructor may look at the stack.
  std::shared_ptr<toplevel_menu_t> gone = std::move(*it);
  stack.erase(it);
  gone.reset();
  return true;
}

void CloseAllMenus() {
  auto& stack = ToplevelStack();
  while (!stack.empty()) {
    // The local reference keeps the menu alive through its own close. The bottom is read afresh
    // each round because a close may remove other menus or push new ones; the loop runs until none
    // is left.
    std::shared_ptr<toplevel_menu_t> bottom = stack.front();
    bottom->close(true);
    // A close that did not leave the stack must not hold the loop forever.
    if (!stack.empty() && stack.front() == bottom) RemoveToplevelMenu(bottom.get());
  }
}

bool CloseSystemMenuGroup(bool flag) {
  bool closed = false;
  for (;;) {
    auto& stack = ToplevelStack();
    // The search starts over after each close, since a changed deque invalidates its iterators.
    // With opener, other, opener on the stack, the first and third are closed and the middle one
    // stays.
    auto it = std::find_if(stack.begin(), stack.end(), [](const auto& m) { return m->opener; });
    if (it == stack.end()) return closed;
    std::shared_ptr<toplevel_menu_t> menu = *it;
    menu->close(flag);
    if (std::find(stack.begin(), stack.end(), menu) != stack.end()) RemoveToplevelMenu(menu.get());
    closed = true;
  }
}

bool IsToplevelMenuOpen() { return ToplevelStackHolds<save_load_menu_t>(); }
bool IsMessageBoxOpen() { return ToplevelStackHolds<messagebox_t>(); }
bool IsQuitBoxOpen() { return ToplevelStackHolds<end_messagebox_t>(); }
bool IsSystemMenuOpen() { return ToplevelStackHolds<system_menu_t>(); }

namespace {
bool CloseToplevelSlotScreen(bool saving) {
  for (const auto& m : ToplevelStack()) {
    auto* screen = dynamic_cast<save_load_menu_t*>(m.get());
    // Screens with opener set belong to the system menu's group and are passed over, as are those
    // of the other mode.
    if (!screen || screen->opener || screen->saving() != saving) continue;
    // Closing erases the element m refers to, so a reference of its own is needed. The return
    // right after it keeps the loop from using an invalid iterator.
    std::shared_ptr<toplevel_menu_t> keep = m;
    keep->close(true);
    return true;
  }
  return false;
}
}  // namespace

bool CloseSaveScreen() { return CloseToplevelSlotScreen(true); }
bool CloseLoadScreen() { return CloseToplevelSlotScreen(false); }

const std::deque<std::shared_ptr<toplevel_menu_t>>& MenuStack() { return ToplevelStack(); }

void FlushKeyMessages() { FlushToplevelRange(0x100, 0x109); }
// The range starts just after WM_MOUSEMOVE (0x200), which is why moves stay in the queue.
void FlushMouseMessages() { FlushToplevelRange(0x201, 0x20D); }

std::string NormalizeLineBreaks(const std::string& text) { return NormalizeLineEnds(text); }

// ---- widget operations ----

menu2::CMenu2Item MakeColorItem(uint32_t flags, const char* text, uint32_t color, uint32_t user,
                                const char* balloon) {
  menu2::CMenu2Item item(flags, text, user, balloon);
  // The first two colours are the same and the third is the disabled one: white gives 0xFF7F7F7F
  // there. The version starts at 1, since 0 is never used as a count.
  item.colors[0] = item.colors[1] = color;
  item.colors[2] = HalfColor(color);
  item.version = 1;
  return item;
}

void SetItemColor(menu2::CMenu2Item& item, uint32_t color) {
  const uint32_t wanted[3] = {color, color, HalfColor(color)};
  for (int i = 0; i < 3; ++i) {
    // An unchanged field leaves the version alone, so setting the same colour twice signals no
    // change. Going from white to 0xFF808080 changes all three fields and raises the version from
    // 1 to 4.
    if (item.colors[i] == wanted[i]) continue;
    item.colors[i] = wanted[i];
    if (++item.version == 0) item.version = 1;
  }
}

int MenuFontHeight(float baseScale) { return std::max(10, int(baseScale * 20.0f + 0.5f)); }

void SetWidgetFont(menu2::CMenu2& widget, int height) {
  widget.font = menu2::GetMenuFont(height, 1, false, false, 0, 0);
}

}  // namespace sysmenu
