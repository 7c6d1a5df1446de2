/*
 * Samples keyframed sets and mixes them into frame matrices. A set turns a track position into a
 * periodic one, scales it to ticks and interpolates the keys around it. The controller owns the
 * clock, tracks and keyed events; AdvanceTime applies the events first, then moves each enabled
 * track and fires the callback keys it passed, and finally blends the tracks into the registered
 * outputs. Sets are shared between tracks and cloned controllers, while the playing state lives in
 * the tracks.
 */
#include "platform/d3dx9/D3DXAnimation.h"

#include <algorithm>
#include <cmath>

namespace {

// Index of the last key at or before t, and the blend factor toward the next.
template <class Key>
bool Bracket(const std::vector<Key>& keys, double t, size_t* i, float* s) {
  // False only without keys; the outputs are then left unset, so callers must test the result or
  // know that keys exist.
  if (keys.empty()) return false;
  if (t <= keys.front().first || keys.size() == 1) {
    *i = 0;
    *s = 0;
    return true;
  }
  // Needs keys in ascending time. The search finds the first key after t: with keys at 0, 10 and
  // 20 and t = 15, hi is 2, so the result is index 1 with a factor of 0.5.
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](double v, const Key& k) { return v < k.first; });
  size_t hi = static_cast<size_t>(it - keys.begin());
  // At or past the last key the factor is 0, so the pose holds. Callers read key i + 1 only when
  // the factor is not 0, which keeps that access in range.
  if (hi >= keys.size()) {
    *i = keys.size() - 1;
    *s = 0;
    return true;
  }
  *i = hi - 1;
  double span = keys[hi].first - keys[hi - 1].first;
  *s = span > 0 ? static_cast<float>((t - keys[hi - 1].first) / span) : 0.0f;
  return true;
}

D3DXVECTOR3 SampleVector(const std::vector<std::pair<double, D3DXVECTOR3>>& keys, double t, D3DXVECTOR3 fallback) {
  size_t i;
  float s;
  if (!Bracket(keys, t, &i, &s)) return fallback;
  if (s == 0) return keys[i].second;
  D3DXVECTOR3 out;
  D3DXVec3Lerp(&out, &keys[i].second, &keys[i + 1].second, s);
  return out;
}

}  // namespace

// ---- sets ----

std::shared_ptr<D3DXAnimationSet> D3DXAnimationSet::FromKeyframes(const XAnimationSetData& data) {
  auto set = std::make_shared<D3DXAnimationSet>();
  set->name_ = data.name;
  // A missing or non-positive rate becomes 4800 ticks per second, so the divisions by ticks_ stay
  // defined. A last tick of 9600 then gives a period of 2 seconds.
  set->ticks_ = data.ticksPerSecond > 0 ? data.ticksPerSecond : 4800;
  set->period_ = data.LastTick() / set->ticks_;
  set->data_ = std::make_shared<XAnimationSetData>(data);
  return set;
}

std::shared_ptr<const XAnimationSetData> D3DXAnimationSet::Compress(D3DXCOMPRESSION_FLAGS, float) const {
  // Hands out the set's own key data, shared rather than copied; both arguments are ignored.
  return data_;
}

std::shared_ptr<D3DXAnimationSet> D3DXCreateCompressedAnimationSet(const std::string& name, double ticksPerSecond,
                                                                  D3DXPLAYBACK_TYPE playback,
                                                                  std::shared_ptr<const XAnimationSetData> data,
                                                                  const std::vector<D3DXKEY_CALLBACK>& keys) {
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones.
  if (!data || !(ticksPerSecond > 0)) return nullptr;
  auto set = std::make_shared<D3DXAnimationSet>();
  set->name_ = name;
  set->ticks_ = ticksPerSecond;
  // Must come before data is moved into the set below, which leaves the local pointer null.
  set->period_ = data->LastTick() / ticksPerSecond;
  set->playback_ = playback;
  set->compressed_ = true;
  set->data_ = std::move(data);
  set->callbacks_ = keys;
  // Stable, so keys with equal times reach the handler in the order the caller gave them.
  std::stable_sort(set->callbacks_.begin(), set->callbacks_.end(),
                   [](const D3DXKEY_CALLBACK& a, const D3DXKEY_CALLBACK& b) { return a.Time < b.Time; });
  return set;
}

double D3DXAnimationSet::GetPeriodicPosition(double position) const {
  if (period_ <= 0) return 0;
  switch (playback_) {
    case D3DXPLAY_ONCE:
      return std::clamp(position, 0.0, period_);
    case D3DXPLAY_PINGPONG: {
      // One cycle is there and back, two periods long. With a period of 2, position 3 lies on the
      // way back and gives 4 - 3 = 1; negative positions mirror positive ones.
      double p = std::fmod(std::fabs(position), 2 * period_);
      return p > period_ ? 2 * period_ - p : p;
    }
    default: {
      // fmod keeps the sign of the position, so negative results are lifted by one period: with a
      // period of 2, -0.5 becomes 1.5. A position exactly at the period wraps to 0.
      double p = std::fmod(position, period_);
      return p < 0 ? p + period_ : p;
    }
  }
}

bool D3DXAnimationSet::GetTransform(double periodicPosition, const std::string& frame, D3DXMATRIX* out) const {
  if (!data_) return false;
  double t = periodicPosition * ticks_;
  for (const auto& track : data_->tracks) {
    if (track.frameName != frame) continue;
    // Matrix keys win over separate scale, rotation and translation keys, and are blended element
    // by element. The list is not empty here, so Bracket succeeds.
    if (!track.matrices.empty()) {
      size_t i;
      float s;
      Bracket(track.matrices, t, &i, &s);
      *out = track.matrices[i].second;
      if (s > 0)
        for (int k = 0; k < 16; ++k)
          out->m[k / 4][k % 4] += (track.matrices[i + 1].second.m[k / 4][k % 4] - out->m[k / 4][k % 4]) * s;
      return true;
    }
    D3DXVECTOR3 scale = SampleVector(track.scales, t, {1, 1, 1});
    D3DXVECTOR3 move = SampleVector(track.translations, t, {0, 0, 0});
    D3DXQUATERNION q;
    size_t i;
    float s;
    if (Bracket(track.rotations, t, &i, &s)) {
      q = track.rotations[i].second;
      if (s > 0) D3DXQuaternionSlerp(&q, &track.rotations[i].second, &track.rotations[i + 1].second, s);
    }
    // Row-vector order: scale applies first, then rotation, then translation, so the move is
    // neither scaled nor rotated.
    D3DXMATRIX ms, mr, mt;
    D3DXMatrixScaling(&ms, scale.x, scale.y, scale.z);
    D3DXMatrixRotationQuaternion(&mr, &q);
    D3DXMatrixTranslation(&mt, move.x, move.y, move.z);
    *out = ms * mr * mt;
    return true;
  }
  return false;
}

// ---- controller ----

D3DXAnimationController::D3DXAnimationController(uint32_t maxOutputs, uint32_t maxSets, uint32_t maxTracks,
                                                 uint32_t maxEvents)
    : maxOutputs_(maxOutputs), maxSets_(maxSets), maxEvents_(maxEvents), tracks_(maxTracks) {}

HRESULT D3DXAnimationController::RegisterAnimationOutput(const std::string& name, D3DXMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // A known name only gets its pointer replaced, which works even when the table is full. The
  // pointer is not owned, and WriteOutputs writes through it, so the matrix must stay alive while
  // registered.
  for (auto& o : outputs_) {
    if (o.name == name) {
      o.matrix = matrix;
      return S_OK;
    }
  }
  if (outputs_.size() >= maxOutputs_) return D3DERR_INVALIDCALL;
  outputs_.push_back({name, matrix});
  return S_OK;
}

HRESULT D3DXAnimationController::RegisterAnimationSet(std::shared_ptr<D3DXAnimationSet> set) {
  if (!set || sets_.size() >= maxSets_ || std::find(sets_.begin(), sets_.end(), set) != sets_.end())
    return D3DERR_INVALIDCALL;
  sets_.push_back(std::move(set));
  return S_OK;
}

HRESULT D3DXAnimationController::UnregisterAnimationSet(const std::shared_ptr<D3DXAnimationSet>& set) {
  auto it = std::find(sets_.begin(), sets_.end(), set);
  if (it == sets_.end()) return D3DERR_INVALIDCALL;
  sets_.erase(it);
  for (auto& t : tracks_)
    if (t.set == set) t.set = nullptr;
  return S_OK;
}

HRESULT D3DXAnimationController::GetAnimationSet(uint32_t index, std::shared_ptr<D3DXAnimationSet>* out) const {
  if (index >= sets_.size() || !out) return D3DERR_INVALIDCALL;
  *out = sets_[index];
  return S_OK;
}

HRESULT D3DXAnimationController::SetTrackAnimationSet(uint32_t track, std::shared_ptr<D3DXAnimationSet> set) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  // The set need not be registered, and null empties the track. Position, speed, weight and enable
  // state carry over to the new set.
  tracks_[track].set = std::move(set);
  return S_OK;
}

HRESULT D3DXAnimationController::GetTrackAnimationSet(uint32_t track, std::shared_ptr<D3DXAnimationSet>* out) const {
  if (track >= tracks_.size() || !out) return D3DERR_INVALIDCALL;
  *out = tracks_[track].set;
  return S_OK;
}

HRESULT D3DXAnimationController::SetTrackEnable(uint32_t track, bool enable) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].desc.Enable = enable;
  return S_OK;
}

HRESULT D3DXAnimationController::SetTrackSpeed(uint32_t track, float speed) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].desc.Speed = speed;
  return S_OK;
}

HRESULT D3DXAnimationController::SetTrackWeight(uint32_t track, float weight) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].desc.Weight = weight;
  return S_OK;
}

HRESULT D3DXAnimationController::SetTrackPosition(uint32_t track, double position) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  tracks_[track].desc.Position = position;
  // Lets a callback key lying exactly at the new position fire on the next forward move. Keys
  // jumped over by the change do not fire.
  tracks_[track].fresh = true;
  return S_OK;
}

HRESULT D3DXAnimationController::GetTrackDesc(uint32_t track, D3DXTRACK_DESC* out) const {
  if (track >= tracks_.size() || !out) return D3DERR_INVALIDCALL;
  *out = tracks_[track].desc;
  return S_OK;
}

HRESULT D3DXAnimationController::ResetTime() {
  // Shifting the starts keeps each event's remaining delay and the progress of running ones: at
  // time 10, an event due at 12 becomes due at 2 on the new clock. Track positions are not
  // touched.
  for (auto& e : events_) e.start -= time_;
  time_ = 0;
  return S_OK;
}

D3DXEVENTHANDLE D3DXAnimationController::AddEvent(Event e) {
  if (e.track >= tracks_.size() || events_.size() >= maxEvents_) return 0;
  e.handle = nextHandle_++;
  // After the counter wraps, 0 is skipped because it means that no event was keyed.
  if (nextHandle_ == 0) nextHandle_ = 1;
  events_.push_back(e);
  return e.handle;
}

D3DXEVENTHANDLE D3DXAnimationController::KeyTrackEnable(uint32_t track, bool enable, double startTime) {
  Event e;
  e.track = track;
  e.kind = kEnable;
  e.start = startTime;
  e.target = enable ? 1.0f : 0.0f;
  return AddEvent(e);
}

D3DXEVENTHANDLE D3DXAnimationController::KeyTrackChange(EventKind kind, uint32_t track, float value, double startTime,
                                                        double duration, D3DXTRANSITION_TYPE transition) {
  Event e;
  e.track = track;
  e.kind = kind;
  e.start = startTime;
  e.duration = duration;
  e.target = value;
  e.transition = transition;
  return AddEvent(e);
}

D3DXEVENTHANDLE D3DXAnimationController::KeyTrackWeight(uint32_t track, float weight, double startTime,
                                                        double duration, D3DXTRANSITION_TYPE transition) {
  return KeyTrackChange(kWeight, track, weight, startTime, duration, transition);
}

HRESULT D3DXAnimationController::UnkeyAllTrackEvents(uint32_t track) {
  if (track >= tracks_.size()) return D3DERR_INVALIDCALL;
  events_.erase(std::remove_if(events_.begin(), events_.end(), [&](const Event& e) { return e.track == track; }),
                events_.end());
  return S_OK;
}

void D3DXAnimationController::ApplyEvents() {
  // Runs in the order the events were keyed, not by start time, so when two due events change the
  // same value in one step, the later keyed one wins.
  for (auto it = events_.begin(); it != events_.end();) {
    Event& e = *it;
    if (time_ < e.start) {
      ++it;
      continue;
    }
    D3DXTRACK_DESC& d = tracks_[e.track].desc;
    if (e.kind == kEnable) {
      d.Enable = e.target != 0;
      it = events_.erase(it);
      continue;
    }
    float& value = e.kind == kSpeed ? d.Speed : d.Weight;
    // The starting value is taken on the first step that reaches the event, not when it was keyed,
    // so a ramp continues from whatever earlier events left.
    if (!e.began) {
      e.from = value;
      e.began = true;
    }
    // A change without duration jumps straight to its target. Otherwise s is the elapsed share:
    // start 1, duration 2 and time 1.5 give 0.25, which the easing below turns into about 0.156.
    double s = e.duration > 0 ? (time_ - e.start) / e.duration : 1.0;
    if (s >= 1.0) {
      value = e.target;
      it = events_.erase(it);
      continue;
    }
    if (e.transition == D3DXTRANSITION_EASEINEASEOUT) s = s * s * (3 - 2 * s);
    value = e.from + (e.target - e.from) * static_cast<float>(s);
    ++it;
  }
}

void D3DXAnimationController::FireCallbacks(uint32_t track, double from, double to,
                                            ID3DXAnimationCallbackHandler* handler) {
  const auto& set = tracks_[track].set;
  // Standing still or moving backwards fires nothing.
  if (!handler || !set || set->GetCallbacks().empty() || to <= from) return;
  double period = set->GetPeriod();
  double ticks = set->GetSourceTicksPerSecond();
  bool inclusive = tracks_[track].fresh;
  if (set->GetPlaybackType() != D3DXPLAY_LOOP || period <= 0) {
    for (const auto& k : set->GetCallbacks()) {
      double t = k.Time / ticks;
      // The start is excluded and the end included, so a key on the border of two steps fires
      // once, in the step that reaches it. Only a fresh track also includes its start.
      if ((t > from || (inclusive && t == from)) && t <= to) handler->HandleCallback(track, k.pCallbackData);
    }
    return;
  }
  // Walk the periods the move covers, firing each key each time it is passed.
  double base = std::floor(from / period) * period;
  // With a period of 2 and a key at 0.5, a move from 1.8 to 2.6 tests 0.5, then 2.5, and fires the
  // second. The cap bounds the work of one huge step to 1000 periods.
  for (int lap = 0; lap < 1000 && base <= to; ++lap, base += period) {
    for (const auto& k : set->GetCallbacks()) {
      double t = base + k.Time / ticks;
      if ((t > from || (inclusive && t == from)) && t <= to) handler->HandleCallback(track, k.pCallbackData);
    }
  }
}

void D3DXAnimationController::WriteOutputs() {
  for (const auto& o : outputs_) {
    D3DXMATRIX sum;
    float total = 0;
    for (const auto& t : tracks_) {
      if (!t.desc.Enable || !t.set || t.desc.Weight <= 0) continue;
      D3DXMATRIX m;
      // A track whose set lacks this frame adds nothing to the total either, so it does not dilute
      // the tracks that do animate it.
      if (!t.set->GetTransform(t.set->GetPeriodicPosition(t.desc.Position), o.name, &m)) continue;
      for (int k = 0; k < 16; ++k) sum.m[k / 4][k % 4] += m.m[k / 4][k % 4] * t.desc.Weight;
      total += t.desc.Weight;
    }
    if (total <= 0) continue;  // no track animates this frame: it keeps its matrix
    // Dividing by the total makes this a weighted average: weights 1 and 3 count as 0.25 and 0.75,
    // so weights need not add up to 1.
    for (int k = 0; k < 16; ++k) o.matrix->m[k / 4][k % 4] = sum.m[k / 4][k % 4] / total;
  }
}

HRESULT D3DXAnimationController::AdvanceTime(double dt, ID3DXAnimationCallbackHandler* handler) {
  // Refuses negative and NaN steps. A step of 0 is valid: it applies due events and rewrites the
  // outputs without moving any track.
  if (!(dt >= 0)) return D3DERR_INVALIDCALL;
  time_ += dt;
  // Comes before the tracks move, so one enabled in this step moves by the full dt, at the speed
  // just set.
  ApplyEvents();
  for (uint32_t i = 0; i < tracks_.size(); ++i) {
    Track& t = tracks_[i];
    if (!t.desc.Enable) continue;
    double from = t.desc.Position;
    t.desc.Position += dt * t.desc.Speed;
    FireCallbacks(i, from, t.desc.Position, handler);
    if (t.desc.Position > from) t.fresh = false;
  }
  WriteOutputs();
  return S_OK;
}

std::shared_ptr<D3DXAnimationController> D3DXAnimationController::CloneAnimationController(
    uint32_t maxOutputs, uint32_t maxSets, uint32_t maxTracks, uint32_t maxEvents) const {
  // Too little room for the sets fails the whole copy, whereas surplus tracks and events are
  // dropped.
  if (maxSets < sets_.size()) return nullptr;
  auto copy = std::make_shared<D3DXAnimationController>(maxOutputs, maxSets, maxTracks, maxEvents);
  copy->sets_ = sets_;  // sets are immutable once made: sharing them is copying them
  for (uint32_t i = 0; i < maxTracks && i < tracks_.size(); ++i) copy->tracks_[i] = tracks_[i];
  for (const auto& e : events_)
    if (e.track < maxTracks && copy->events_.size() < maxEvents) copy->events_.push_back(e);
  // Copied events keep their handles, so numbering continues from the same point to keep new
  // handles from clashing with them.
  copy->nextHandle_ = nextHandle_;
  copy->time_ = time_;
  return copy;
}
