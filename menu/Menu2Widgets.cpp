/*
 * Keeps the menu widgets in one list sorted by group, with the highest group in front, and passes
 * input, pointer moves, balloons and drawing through it. Widgets enter and leave the list in their
 * constructor and destructor; raising or joining only changes numbers or positions and marks the
 * list, and the next sort settles the order and tells widgets about front group and focus. A frame
 * step reads input, dispatches events, serves mouse-move requests, runs the balloon timer and then
 * advances. Drawing stamps widgets, and AdvanceDrawStamp must follow it each frame, because events
 * reach only widgets stamped in the last drawn frame.
 */
#include "menu/Menu2Widgets.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "menu/Menu2.h"
#include "menu/Menu2Draw.h"

namespace menu2 {

// ---- lock and shared ids ----

std::recursive_mutex& GetLock() {
  // The mutex is recursive because hooks, handlers and draws run while it is held and may call
  // back into list methods that lock it again.
  static std::recursive_mutex lock;
  return lock;
}

namespace {
uint32_t g_liveObjects = 0;
uint32_t g_idCounter = 0;
uint32_t g_balloonRequestCounter = 0;

// Keeps a widget alive during a call when shared pointers own it.
std::shared_ptr<CWidget> Keep(CWidget* w) { return w->weak_from_this().lock(); }
}  // namespace

// The counter is raised before it is returned, so the first id is 1.
uint32_t NewObjectId() {
  std::lock_guard lock(GetLock());
  ++g_liveObjects;
  return ++g_idCounter;
}

// Ids can repeat once the last live object is gone, so an id must not be kept beyond that point.
void ReleaseObjectId() {
  std::lock_guard lock(GetLock());
  if (g_liveObjects > 0) --g_liveObjects;
  if (g_liveObjects == 0) g_idCounter = 0;
}

// ---- advancables ----

CAdvancable::~CAdvancable() { CAdvancables::Remove(this); }

CAdvancables& CAdvancables::Instance() {
  static CAdvancables list;
  return list;
}

// The base is named explicitly because the static Add hides the inherited one; an unqualified call
// would call itself without end.
bool CAdvancables::Add(CAdvancable* a) { return Instance().CBaseContainer::Add(a); }

bool CAdvancables::Remove(CAdvancable* a) { return Instance().CBaseContainer::Remove(a); }

void CAdvancables::AdvanceAll(double seconds) {
  Instance().Walk([&](CAdvancable* a) {
    a->Advance(seconds);
    return true;
  });
}

// ---- balloon handles ----

void widget_ref_t::release() {
  // The test is needed because CloseBalloon(0) closes whatever balloon is up, including one
  // another widget asked for.
  if (id != 0) CWidgets::Instance().CloseBalloon(id);
  id = 0;
}

void widget_ref_t::reset() {
  release();
  column = -1;
  row = 0;
}

// ---- widgets ----

CWidget::CWidget(const float position[2]) : id(NewObjectId()), x(position[0]), y(position[1]) {
  CWidgets& list = CWidgets::Instance();
  std::lock_guard lock(GetLock());
  // The group is read before the widget is added, so a new widget joins the group in front at that
  // moment, or group 1 in an empty list. Add then puts it at the front, and the stable sort keeps
  // it ahead of its group.
  group = list.TopGroup();
  pointerMovesAtMaking = list.playerPointerMoves;
  list.Add(this);
  list.mouseMoveCountdown = 2;
}

CWidget::~CWidget() {
  // Removal runs first, so the focus hooks it triggers on other widgets no longer find this one in
  // the list.
  CWidgets::Instance().Remove(this);
  ReleaseObjectId();
}

void CWidget::SetShown(bool value) {
  if (shown == value) return;
  shown = value;
  if (value) CWidgets::Instance().RaiseFirstShown();
}

bool CWidget::BringToFront() {
  if (!shown) return false;
  CWidgets::Instance().BringToFront(this);
  return true;
}

void CWidget::RequestMouseMove(bool argument) {
  std::lock_guard lock(GetLock());
  mouseMoveArgument = argument;
  mouseMoveRequest = 1;
  // The countdown gives the request two frame steps in which something was drawn, since a widget
  // not yet drawn cannot be served.
  CWidgets::Instance().mouseMoveCountdown = 2;
}

bool CWidget::IsTop() const { return CWidgets::Instance().IsTop(this); }

void CWidget::RaiseGroup() { CWidgets::Instance().RaiseGroup(this); }

bool CWidget::JoinGroupOf(const CWidget* other) {
  if (!other) return false;
  CWidgets::Instance().JoinGroup(this, other);
  return true;
}

void CWidget::DrawStamped() {
  // The stamp marks the widget as drawn for this frame: Drawable then refuses it, and once
  // AdvanceDrawStamp has run it can receive events.
  drawStamp = CWidgets::Instance().drawStamp;
  Draw();
}

void CWidget::CancelMouseMove(CWidget* widget) {
  if (widget) widget->mouseMoveRequest = 0;
}

bool IsGridMenu(const CWidget* w) { return dynamic_cast<const CMenu2*>(w) != nullptr; }

// ---- the widget list ----

CWidgets::CWidgets() {
  inputActive = true;
  ResetInput();
}

CWidgets::~CWidgets() {
  // Both are dropped here, while the entries and the other members still exist.
  balloonRequest.reset();
  balloon.reset();
}

CWidgets& CWidgets::Instance() {
  static CWidgets list;
  return list;
}

void CWidgets::Refresh() {
  // Either branch ends in RefreshFocus, since a sort finishes with AfterSort; a removal therefore
  // always updates the focus.
  if (sortMark_)
    Resort();
  else
    AfterSort();
}

void CWidgets::MoveEntryToFront(CWidget* w) {
  int i = IndexOf(w);
  if (i <= 0) return;
  // The copied entry keeps its pass stamp, so a walk that restarts because of this move does not
  // visit the widget twice. The front place is provisional: the marked sort puts the widget back
  // at the head of its own group, behind higher groups.
  Entry e = entries_[size_t(i)];
  entries_.erase(entries_.begin() + i);
  entries_.push_front(e);
  BumpChange();
  sortMark_ = true;
}

uint32_t CWidgets::TopGroup() {
  std::lock_guard lock(GetLock());
  if (sortMark_) Resort();
  // The counter is set to the highest group in use, so the next raise, which adds 1, lands in
  // front of every group.
  groupCounter = entries_.empty() ? 1 : entries_.front().element->group;
  return groupCounter;
}

bool CWidgets::IsTop(const CWidget* w) {
  std::lock_guard lock(GetLock());
  if (sortMark_) Resort();
  int i = IndexOf(w);
  if (i < 0) return false;
  // After sorting, a group's widgets stand side by side, so the widget leads its group when the
  // entry before it belongs to another one.
  return i == 0 || entries_[size_t(i) - 1].element->group != w->group;
}

bool CWidgets::BringToFront(CWidget* w) {
  std::lock_guard lock(GetLock());
  CloseBalloon(0);
  int i = IndexOf(w);
  if (i > 0) {
    // Only a hidden widget behind the first place gives false. One already first, or not listed,
    // gives true without a move; the balloon is closed in all cases.
    if (!w->shown) return false;
    MoveEntryToFront(w);
  }
  return true;
}

void CWidgets::RaiseFirstShown() {
  std::lock_guard lock(GetLock());
  // Searches from the front and moves only the first shown widget. With groups 5, 5, 3 and the
  // first entry hidden, the second entry becomes the head of group 5.
  for (size_t i = 0; i < entries_.size(); ++i) {
    CWidget* w = entries_[i].element;
    if (!w || !w->shown) continue;
    if (i > 0) {
      CloseBalloon(0);
      MoveEntryToFront(w);
    }
    return;
  }
}

void CWidgets::Raise(CWidget* w) {
  std::lock_guard lock(GetLock());
  w->group = ++groupCounter;
  CloseBalloon(0);
  BumpChange();
  sortMark_ = true;
}

void CWidgets::RaiseGroup(CWidget* w) {
  std::lock_guard lock(GetLock());
  // The old number is saved because the loop also changes w's own group, and comparing with that
  // would miss the members after it.
  uint32_t old = w->group;
  ++groupCounter;
  for (auto& e : entries_)
    if (e.element && e.element->group == old) e.element->group = groupCounter;
  w->group = groupCounter;
  if (w->shown) MoveEntryToFront(w);
  CloseBalloon(0);
  BumpChange();
  sortMark_ = true;
}

void CWidgets::JoinGroup(CWidget* w, const CWidget* other) {
  std::lock_guard lock(GetLock());
  if (!w || !other || w->group == other->group) return;
  // Only the number changes here; the stable sort then places the widget among its new group,
  // keeping the order in which the entries stood.
  w->group = other->group;
  CloseBalloon(0);
  BumpChange();
  sortMark_ = true;
}

void CWidgets::RefreshFocus() {
  std::lock_guard lock(GetLock());
  if (entries_.empty()) {
    focused = nullptr;
    return;
  }
  uint32_t front = entries_.front().element->group;
  // Hooks may change the list; work on a snapshot and check membership again.
  std::vector<CWidget*> snapshot;
  for (auto& e : entries_) snapshot.push_back(e.element);
  for (CWidget* w : snapshot) {
    if (IndexOf(w) < 0) continue;
    bool inFront = w->group == front;
    if (w->inFrontGroup != inFront) {
      // The flag is stored before the hook runs, so a sort started inside the hook does not report
      // the same change again.
      w->inFrontGroup = inFront;
      auto keep = Keep(w);
      w->OnFrontGroupChanged(inFront);
    }
  }
  if (entries_.empty()) return;
  CWidget* first = entries_.front().element;
  if (first != focused) {
    CWidget* old = focused;
    focused = first;
    // The old widget may have been destroyed. IndexOf compares addresses only, so it can be
    // checked before it is used.
    if (old && IndexOf(old) >= 0) {
      auto keep = Keep(old);
      old->OnFocusChanged(false);
    }
    auto keep = Keep(first);
    first->OnFocusChanged(true);
  }
}

CWidget* CWidgets::Cycle(CWidget* from, bool next) {
  std::lock_guard lock(GetLock());
  if (entries_.empty()) return nullptr;
  // Without a starting widget, the rear-most entry serves as the reference.
  CWidget* ref = from ? from : BackKey();
  if (!ref) return nullptr;
  CWidget* pick = nullptr;
  CWidget* wrap = nullptr;
  for (auto& e : entries_) {
    CWidget* w = e.element;
    // Grid menus and every class derived from them take part.
    if (!w || w == ref || !w->shown || w->group != ref->group || !IsGridMenu(w)) continue;
    if (next) {
      // pick is the nearest id beyond the reference and wrap the smallest id of all candidates.
      // With ids 3, 5 and 8, next from 5 picks 8; from 8 nothing is higher, so it wraps to 3.
      if (w->id > ref->id && (!pick || w->id < pick->id)) pick = w;
      if (!wrap || w->id < wrap->id) wrap = w;
    } else {
      if (w->id < ref->id && (!pick || w->id > pick->id)) pick = w;
      if (!wrap || w->id > wrap->id) wrap = w;
    }
  }
  // With no other candidate the reference itself is chosen and brought forward.
  CWidget* chosen = pick ? pick : (wrap ? wrap : ref);
  BringToFront(chosen);
  return chosen;
}

CWidget* CWidgets::FocusNext(CWidget* from) { return Cycle(from, true); }

CWidget* CWidgets::FocusPrev(CWidget* from) { return Cycle(from, false); }

// ---- the shared balloon ----

uint32_t CWidgets::ShowBalloon(BalloonFactory factory, const float point[2]) {
  std::lock_guard lock(GetLock());
  CloseBalloon(0);
  if (!GetMenuSettings().balloonEnable || !factory) return 0;
  // 0 is skipped on overflow because it means no balloon in handles and in CloseBalloon.
  if (++g_balloonRequestCounter == 0) g_balloonRequestCounter = 1;
  auto request = std::make_unique<BalloonRequest>();
  request->id = g_balloonRequestCounter;
  request->factory = std::move(factory);
  request->x = point[0];
  request->y = point[1];
  // Milliseconds become seconds: 500 gives 0.5, and a negative setting gives 0, which shows the
  // balloon at the next timer step.
  request->delay = std::max(GetMenuSettings().balloonTime, 0) / 1000.0;
  balloonRequest = std::move(request);
  // A sort raises the change counter, so a pending one is done before the counter is recorded;
  // otherwise the timer would take it for a change and close the request.
  if (sortMark_) Resort();
  balloonChange = changeCounter_;
  return g_balloonRequestCounter;
}

uint32_t CWidgets::ShowBalloonText(const char* text, const float point[2]) {
  if (!text || !*text || !GetMenuSettings().balloonEnable) return 0;
  return ShowBalloon(MakeTextBalloon(text, 0), point);
}

void CWidgets::CloseBalloon(uint32_t id) {
  std::lock_guard lock(GetLock());
  // 0 closes everything; another id closes only the shown balloon or pending request it belongs
  // to. An outdated id matches neither and leaves a newer balloon alone.
  if (id == 0) {
    balloonRequest.reset();
    balloon.reset();
    balloonOwner = 0;
  } else if (id == balloonOwner) {
    balloon.reset();
    balloonRequest.reset();
    balloonOwner = 0;
  } else if (balloonRequest && balloonRequest->id == id) {
    balloonRequest.reset();
  }
}

void CWidgets::BalloonTimer(double seconds) {
  std::lock_guard lock(GetLock());
  // A change of the list since the request closes it, also when its delay runs out in this same step.
  auto closeOnChange = [&] {
    if (!balloon && !balloonRequest) return;
    if (sortMark_) Resort();
    if (changeCounter_ != balloonChange || !GetMenuSettings().balloonEnable) {
      balloonRequest.reset();
      balloon.reset();
      balloonOwner = 0;
    }
  };
  closeOnChange();
  if (balloonRequest) {
    balloonRequest->delay -= seconds;
    if (balloonRequest->delay <= 0) {
      if (!GetMenuSettings().balloonEnable) {
        balloon.reset();
      } else {
        // The request is taken out of the member first, so it stays alive while its factory runs,
        // even if the factory calls CloseBalloon.
        auto request = std::move(balloonRequest);
        // Adding 0.5 before truncation rounds non-negative coordinates to the nearest pixel: 10.6
        // becomes 11.
        long ax = long(request->x + 0.5f), ay = long(request->y + 0.5f);
        balloon = request->factory ? request->factory(ax, ay) : nullptr;
        if (balloon) balloon->AddFlags(kBalloonOwnedByWidgets);
        balloonOwner = balloon ? request->id : 0;
      }
      balloonRequest.reset();
      // The counter is recorded again after the factory ran, so list changes made while building
      // the balloon do not close it.
      if (sortMark_) Resort();
      balloonChange = changeCounter_;
    }
  }
  closeOnChange();
}

// ---- frame step ----

void CWidgets::Update(double seconds) {
  InputPort& port = GetInputPort();
  InputSnapshot input;
  // With no widgets the input state is reset, but the balloon timer and the advance list below
  // still run.
  if (Empty()) {
    ResetInput();
  } else if (port.Read(&input)) {
    std::lock_guard lock(GetLock());
    inputActive = true;
    SampleInput(input);
    // Each event goes to the widgets in front as they stand when it comes: a pointer event that brought a
    // menu forward (one behind in its group, under the pointer) hands it the press of the same frame.
    while (!events.empty()) {
      if (sortMark_) Resort();
      const uint32_t front = entries_.empty() ? 0 : entries_.front().element->group;
      Event e = events.front();
      events.pop_front();
      uint32_t result = 0;
      DispatchEvent(front, &result, e);
    }
    port.SetCursorState(hover ? 2 : 1);
    if (mouseMoveCountdown > 0) RunMouseRequests();
  }
  BalloonTimer(seconds);
  // Advancing comes last, so advancables see the results of this frame's events.
  if (!CAdvancables::Instance().Empty()) CAdvancables::AdvanceAll(seconds);
}

void CWidgets::DispatchEvent(uint32_t frontGroup, uint32_t* result, const Event& event) {
  Walk([&](CWidget* w) {
    // A widget that was not drawn in the last frame gets no events; a new one starts with stamp 0
    // and has to be drawn first.
    if (!w->shown || w->group != frontGroup || w->drawStamp != lastDrawnStamp) return true;
    auto keep = Keep(w);
    uint32_t* r = w->HandleEvent(result, event);
    // The word is passed on to the next widget with the offered bit added. A result of 0x8 is
    // stored as 0xC and the walk goes on; 0x1 becomes 0x5 and ends it.
    uint32_t value = (r ? *r : *result) | EventResult::kOfferedBefore;
    *result = value;
    if (value & EventResult::kHover) hover = true;
    return (value & EventResult::kConsumed) == 0;
  });
}

void CWidgets::RunMouseRequests() {
  std::lock_guard lock(GetLock());
  bool pending = true, drawnExists = false, requester = false;
  uint32_t front = TopGroup();
  Walk([&](CWidget* w) {
    if (w->drawStamp != lastDrawnStamp || !pending) return true;
    drawnExists = true;
    if (w->mouseMoveRequest != 0 && w->shown && w->group == front) {
      requester = true;
      auto keep = Keep(w);
      // A forced request (2) skips this test and moves the pointer even after the player has moved
      // it.
      if (w->mouseMoveRequest != 2 && PlayerMovedSinceGroupCame(w->group)) {
        // The pointer is the player's on this screen: a click lands where the player left it.
        w->mouseMoveRequest = 0;
        pending = false;
      } else if (w->MoveMouseToCursor(w->mouseMoveRequest == 2, w->mouseMoveArgument)) {
        pending = false;
      }
    }
    return true;
  });
  // One eligible request ends the countdown, whether or not the pointer could be moved, and all
  // requests are then cleared. Without one, each frame with drawn widgets takes 1 off; while
  // nothing has been drawn, the countdown waits.
  if (requester)
    mouseMoveCountdown = 0;
  else if (drawnExists)
    --mouseMoveCountdown;
  if (mouseMoveCountdown <= 0) ClearMouseRequests();
}

bool CWidgets::PlayerMovedSinceGroupCame(uint32_t group) const {
  // The group came with its first widget: widgets made later (a page made when first shown) join a
  // screen the player may already have taken the pointer over.
  uint32_t first = playerPointerMoves;
  for (const auto& e : entries_)
    if (e.element && e.element->group == group) first = std::min(first, e.element->pointerMovesAtMaking);
  return first != playerPointerMoves;
}

void CWidgets::ClearMouseRequests() {
  std::lock_guard lock(GetLock());
  for (auto& e : entries_)
    if (e.element) e.element->mouseMoveRequest = 0;
}

void CWidgets::AdvanceDrawStamp() {
  std::lock_guard lock(GetLock());
  lastDrawnStamp = drawStamp;
  // 0 is skipped because it is the stamp of a widget never drawn. From 2 and 1, the stamps become
  // 3 and 2.
  if (++drawStamp == 0) drawStamp = 1;
}

// ---- drawing ----

bool CWidgets::Drawable(const CWidget* w) const {
  // The shown flag is not tested here, only the drawn flag; shown decides about events and focus.
  return w->drawStamp != drawStamp && w->drawn && w->group >= lowestDrawnGroup;
}

// The value is 2 to the number of stencil bits, less 1: 4 bits give 15. Formats not listed give 0
// and are drawn without masking.
uint32_t StencilMaximum(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D15S1:
      return 1;
    case D3DFMT_D24S8:
      return 255;
    case D3DFMT_D24X4S4:
      return 15;
    default:
      return 0;
  }
}

void CWidgets::CheckStencil() {
  // Set first, so every early return leaves masking off. DrawAll tests only while the state is 0,
  // so the check is made once.
  stencilState = -1;
  auto* d = Device();
  if (!d) return;
  std::shared_ptr<IDirect3DSurface9> surface;
  D3DSURFACE_DESC desc;
  if (FAILED(d->GetDepthStencilSurface(&surface)) || !surface || FAILED(surface->GetDesc(&desc))) return;
  if (uint32_t most = StencilMaximum(desc.Format)) {
    stencilMax = most;
    stencilState = 1;
  }
}

int CWidgets::CountDrawGroups() {
  int count = 0;
  bool any = false;
  uint32_t last = 0;
  Walk(
      [&](CWidget* w) {
        if (!Drawable(w)) return true;
        // Sorted order keeps a group together, so a change of number starts a new group: 3, 3, 5,
        // 7 counts 3.
        if (!any || w->group != last) {
          ++count;
          last = w->group;
          any = true;
        }
        return true;
      },
      true);
  return count;
}

void CWidgets::DrawPlain() {
  // Back to front, so nearer widgets paint over those behind them.
  Walk(
      [&](CWidget* w) {
        if (!Drawable(w)) return true;
        auto keep = Keep(w);
        w->DrawStamped();
        return true;
      },
      true);
}

namespace {
// The stencil reference of each group behind the front one, back to front.
struct ReferenceSequence {
  int reference, cap;
  bool any = false;
  uint32_t last = 0;
  // With a maximum of 255 and 3 groups it starts at 252, and the groups get 253, 254 and 254. The
  // cap keeps 255 for the front group. With more groups than stencil values, the nearest ones
  // behind the front share the cap.
  ReferenceSequence(int stencilMax, int groups)
      : reference(std::max(stencilMax - groups, 1)), cap(std::max(stencilMax - 1, 0)) {}
  int Next(uint32_t group) {
    if (!any || group != last) {
      any = true;
      last = group;
      reference = std::min(reference + 1, cap);
    }
    return reference;
  }
};
}  // namespace

// Writes each widget's reference into the stencil where it would draw. Going back to front lets
// nearer groups overwrite, so a pixel ends up holding the mark of the front-most group covering
// it. Draw therefore runs twice per frame when masking is on.
void CWidgets::StencilMaskPass(int groups) {
  auto* d = Device();
  ReferenceSequence refs(int(stencilMax), groups);
  Walk(
      [&](CWidget* w) {
        if (!Drawable(w)) return true;
        int ref = refs.Next(w->group);
        if (d) d->SetRenderState(D3DRS_STENCILREF, w->inFrontGroup ? stencilMax : uint32_t(ref));
        auto keep = Keep(w);
        w->DrawStamped();
        // Drawable again in the draw pass.
        --w->drawStamp;
        return true;
      },
      true);
}

void CWidgets::StencilDrawPass(int groups) {
  auto* d = Device();
  // The sequence must start from the same values and walk in the same order as in the mask pass,
  // so that each group gets the reference it was marked with.
  ReferenceSequence refs(int(stencilMax), groups);
  Walk(
      [&](CWidget* w) {
        if (!Drawable(w)) return true;
        int ref = refs.Next(w->group);
        if (d) {
          if (w->inFrontGroup) {
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
          } else {
            // The test passes where the reference is at least the stored mark. A group with 253
            // draws over marks up to 253 and is left out where a nearer group wrote 254 or 255.
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL);
            d->SetRenderState(D3DRS_STENCILREF, uint32_t(ref));
          }
        }
        auto keep = Keep(w);
        w->DrawStamped();
        return true;
      },
      true);
}

void CWidgets::DrawAll() {
  auto* d = Device();
  if (!d) return;
  if (!Empty()) {
    std::lock_guard lock(GetLock());
    DrawStateScope scope(false);
    if (stencilState == 0) CheckStencil();
    int groups = stencilState == 1 ? CountDrawGroups() : 0;
    // A single group has nothing behind it to mask, so two groups are the least that need the
    // stencil.
    if (groups >= 2) {
      d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
      // For the mask pass the depth test fails every pixel, so no colour is written, and the
      // depth-fail operation stores the reference instead. The alpha test drops fully transparent
      // pixels before that, so they leave no mark.
      RenderStateGuard alphaTest(D3DRS_ALPHATESTENABLE, 1), alphaFunc(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
          alphaRef(D3DRS_ALPHAREF, 0), zEnable(D3DRS_ZENABLE, 1), zWrite(D3DRS_ZWRITEENABLE, 0),
          zFunc(D3DRS_ZFUNC, D3DCMP_NEVER), stencil(D3DRS_STENCILENABLE, 1),
          mask(D3DRS_STENCILMASK, 0xFFFFFFFFu), writeMask(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu),
          func(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), fail(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP),
          zfail(D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE), pass(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP),
          ref(D3DRS_STENCILREF);
      StencilMaskPass(groups);
      // For the draw pass depth always passes and every stencil operation keeps the value, so the
      // marks are read but not altered.
      zFunc.Set(D3DCMP_ALWAYS);
      fail.Set(D3DSTENCILOP_KEEP);
      zfail.Set(D3DSTENCILOP_KEEP);
      pass.Set(D3DSTENCILOP_KEEP);
      StencilDrawPass(groups);
      d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    } else {
      DrawPlain();
    }
  }
  // The balloon is drawn after the widgets and without depth testing, so it lies on top; it is
  // drawn even when the list is empty.
  if (balloon) {
    RenderStateGuard zEnable(D3DRS_ZENABLE, 0), zWrite(D3DRS_ZWRITEENABLE, 0),
        zFunc(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), alphaTest(D3DRS_ALPHATESTENABLE, 1),
        alphaFunc(D3DRS_ALPHAFUNC, D3DCMP_GREATER), alphaRef(D3DRS_ALPHAREF, 0);
    SamplerStateGuard minFilter(D3DSAMP_MINFILTER, D3DTEXF_POINT),
        magFilter(D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    float depth = D3D_ScreenDepth;
    // The global depth is 0 only while the balloon draws and is put back for later drawing.
    D3D_ScreenDepth = 0;
    balloon->Draw();
    D3D_ScreenDepth = depth;
  }
}

}  // namespace menu2
