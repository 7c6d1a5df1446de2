// The effect catalogue: every number 0..420 against the catalogue's table
// (which numbers have a composition, which share one, what each runs with
// which arguments), the values it derives from an entry, and its bad input.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "battle/system/effect_link.h"
#include "battle/system/effect_placement.h"
#include "battle/system/services.h"
#include "effect/AreaHealing.h"
#include "effect/CompositionTable.h"
#include "effect/Drain.h"
#include "effect/EffectCatalogue.h"
#include "effect/EffectHelpers.h"
#include "effect/Emitters.h"
#include "effect/FireHits.h"
#include "effect/Healing.h"
#include "effect/HitCompositions.h"
#include "effect/MagicSquare.h"
#include "effect/Poison.h"
#include "effect/SkillHit.h"
#include "effect/SoundEffect.h"
#include "effect/StatDown.h"
#include "effect/StatusCure.h"
#include "effect/Thrust.h"
#include "effect/ThrustHit.h"
#include "effect/ThunderBall.h"
#include "effect/Tornado.h"
#include "effect/UpperHit.h"
#include "tests/effect/BattleEffectFixture.h"
#include "tests/effect/CompositionTestSupport.h"

namespace {

namespace kb = kestrin::battle;
using efEffect::CompositionCall;
using efEffect::CreateByNumber;
using efEffect::DeriveCatalogueCall;

// Stands for a value that an entry leaves out, such as no alternative scale or no upper extent,
// and for bad input in the later tests.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// Battle sounds that are recorded instead of played.
class RecordingBattleSound : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return 10000; }
  // Keeps the name alone, in the order of the calls. Volume, position and delay are dropped, so a
  // difference in those does not show in a snapshot.
  bool play(const std::string& name, int32_t, int32_t, float, float) override {
    names.push_back(name);
    return true;
  }
  std::vector<std::string> names;
};

// ---- the catalogue's table, written out row by row ----

using Expected = std::function<void(const CompositionCall&)>;

/// One row: the numbers that share it, what it creates, and (when its pieces are at hand here) the
/// same pieces called directly with the row's arguments.
struct Row {
  // Numbers listed together must share one routine, and the first of them is the one the others
  // are named against in failures.
  std::vector<int32_t> numbers;
  // Text for failure messages; no test compares it.
  const char* creates;
  // Left null where the pieces are not called directly here; the piece-by-piece comparison then
  // skips the row, while the tests of routines and registration still cover it.
  Expected expected;
  /// A number whose registered composition the expected pieces run (0: none).
  int32_t uses = 0;
};

// Takes one draw from the global generator. Since snapshots include the generator's state, a row
// has to call this as often, and in the same order, as the composition it mirrors.
float R2Pi() { return 2 * kPi * RandomReal24(); }
// The z difference is taken origin minus target and the x difference target minus origin, then a
// quarter turn is added. For the walk's points, origin (-10, 1, 4) and target (2, 1.5, -3), that
// is atan2(7, 12) + π/2, about 0.53 + 1.57 = 2.10 radians.
float Heading(const CompositionCall& c) {
  return std::atan2(c.origin.z - c.target.z, c.target.x - c.origin.x) + kPi / 2;
}
// Returns a function that makes the effect when it is called, not when the table is built, so that
// the piece is born after the reset of each trace. The width grows with the scale: K = 2 gives 3.
Expected Downer(D3DCOLOR color) {
  return [color](const CompositionCall& c) { new efEffect::CDowner(3.0f, c.scale + 1, c.target, color); };
}
Expected Upper(D3DCOLOR color, int32_t layer) {
  return [color, layer](const CompositionCall& c) { new efEffect::CUpper(c.target, color, layer, c.scale); };
}
// Takes K as a parameter rather than the whole call because number 40 needs the same pair at half
// scale. Sparks come before rings; swapping them would change the order of pieces and draws.
void Sparks20(const D3DXVECTOR3& P, float K) {
  efEffect::SpawnHitSparks(P, 1.5f * K);
  efEffect::SpawnImpactRings(P, 0xF0C85032, K, 1, 1.4f);
}

// The expected side of the walk, written out apart from the catalogue's own table. Add a number
// here whenever the catalogue gains one, or the tests for numbers without a composition will fail
// on it.
const std::vector<Row>& Table() {
  using namespace efEffect;
  // Being static, the rows stay at fixed addresses, and the routine test compares rows by address.
  static const std::vector<Row> rows = {
      {{10}, "SpawnEffect10 (P, K)", [](auto& c) { SpawnEffect10(c.target, c.scale); }},
      {{11}, "SpawnEffect11 (P, K)", [](auto& c) { SpawnEffect11(c.target, c.scale); }},
      {{12}, "SpawnEffect12 (P, K)", [](auto& c) { SpawnEffect12(c.target, c.scale); }},
      {{13}, "SpawnEffect13 (P, K)", [](auto& c) { SpawnEffect13(c.target, c.scale); }},
      {{14}, "SpawnEffect14 (P)", [](auto& c) { SpawnEffect14(c.target); }},
      {{20}, "SpawnHitSparks then SpawnImpactRings", [](auto& c) { Sparks20(c.target, c.scale); }},
      {{21}, "SpawnEffect21 (P, K)", [](auto& c) { SpawnEffect21(c.target, c.scale); }},
      {{22}, "SpawnEffect22 (P, K, 2πr)", [](auto& c) { SpawnEffect22(c.target, c.scale, R2Pi()); }},
      {{23}, "SpawnEffect23 (P, K, 2πr)", [](auto& c) { SpawnEffect23(c.target, c.scale, R2Pi()); }},
      {{24}, "SpawnEffect24 (P, K, 2πr)", [](auto& c) { SpawnEffect24(c.target, c.scale, R2Pi()); }},
      {{25}, "SpawnEffect25 (P, K, 2πr)", [](auto& c) { SpawnEffect25(c.target, c.scale, R2Pi()); }},
      {{26}, "SpawnEffect26 (P, K)", [](auto& c) { SpawnEffect26(c.target, c.scale); }},
      {{27}, "SpawnEffect27 (P, K)", [](auto& c) { SpawnEffect27(c.target, c.scale); }},
      {{28}, "SpawnEffect28 (O, P, arc L, size K, flight time D)", nullptr},
      {{29}, "SpawnEffect29 (P, K)", [](auto& c) { SpawnEffect29(c.target, c.scale); }},
      {{40},
       "as 20 at K / 2, then as 21 at K",
       [](auto& c) {
         // With K = 2 the first pair runs at 1, which makes its sparks 1.5 in size, and effect 21
         // then runs at the full 2.
         Sparks20(c.target, c.scale / 2);
         SpawnEffect21(c.target, c.scale);
       }},
      {{41},
       "SpawnEffect22 (P, K / 2, 2πr) then SpawnEffect23 (P, K, 2πr')",
       [](auto& c) {
         // Each statement makes its own draw, so the two angles differ and their order is fixed by
         // the order of the lines.
         SpawnEffect22(c.target, c.scale / 2, R2Pi());
         SpawnEffect23(c.target, c.scale, R2Pi());
       }},
      {{42},
       "SpawnEffect24 (P, K / 2, 2πr) then SpawnEffect25 (P, K, 2πr')",
       [](auto& c) {
         SpawnEffect24(c.target, c.scale / 2, R2Pi());
         SpawnEffect25(c.target, c.scale, R2Pi());
       }},
      {{43},
       "SpawnEffect26 (P, K / 2) then SpawnEffect27 (P, K)",
       [](auto& c) {
         SpawnEffect26(c.target, c.scale / 2);
         SpawnEffect27(c.target, c.scale);
       }},
      {{50, 51}, "SpawnEffect50 (P, K)", [](auto& c) { SpawnEffect50(c.target, c.scale); }},
      {{52, 53}, "SpawnEffect52 (P, K)", [](auto& c) { SpawnEffect52(c.target, c.scale); }},
      {{54, 55}, "SpawnEffect54 (P, K)", [](auto& c) { SpawnEffect54(c.target, c.scale); }},
      {{56, 57, 58, 59}, "SpawnEffect56 (P, K)", [](auto& c) { SpawnEffect56(c.target, c.scale); }},
      {{60, 61}, "SpawnEffect60 (P, K)", [](auto& c) { SpawnEffect60(c.target, c.scale); }},
      {{62, 63}, "SpawnEffect62 (P, K)", [](auto& c) { SpawnEffect62(c.target, c.scale); }},
      {{64, 65}, "SpawnEffect64 (P, K)", [](auto& c) { SpawnEffect64(c.target, c.scale); }},
      {{66, 67},
       "CBatFailItem (K / 3, 0.6, P)",
       [](auto& c) { new CBatFailItem(c.scale / 3, 0.6f, c.target); }},
      {{68, 69}, "CDowner (3, K + 1, P, 0xC8C86432)", Downer(0xC8C86432)},
      {{70, 71}, "CDowner (3, K + 1, P, 0xC8C83232)", Downer(0xC8C83232)},
      {{72, 73}, "CDowner (3, K + 1, P, 0xC83232C8)", Downer(0xC83232C8)},
      {{74, 75}, "CUpper (P, 0xC8C85032, 3, K)", Upper(0xC8C85032, 3)},
      {{76, 77}, "CUpper (P, 0xC8C83232, 3, K)", Upper(0xC8C83232, 3)},
      {{78, 79}, "CUpper (P, 0xC8643296, 3, K)", Upper(0xC8643296, 3)},
      {{80, 81}, "CUpper (P, 0xC83232C8, 3, K)", Upper(0xC83232C8, 3)},
      {{82, 83}, "CUpper (P, 0xC8FFFFFF, 3, K)", Upper(0xC8FFFFFF, 3)},
      {{100}, "SpawnEffect100 (P, K, sound)", [](auto& c) { SpawnEffect100(c.target, c.scale, c.sound); }},
      {{101}, "SpawnEffect101 (P, K, sound)", [](auto& c) { SpawnEffect101(c.target, c.scale, c.sound); }},
      {{102}, "SpawnEffect102 (P, K)", [](auto& c) { SpawnEffect102(c.target, c.scale); }},
      {{103}, "SpawnEffect103 (P, K)", [](auto& c) { SpawnEffect103(c.target, c.scale); }},
      {{104}, "SpawnEffect104 (P)", nullptr},
      {{110}, "SpawnEffect110 (P, K, L)", [](auto& c) { SpawnEffect110(c.target, c.scale, c.extent); }},
      {{111},
       "CHealing (P, 1.0, 0xC86464C8, 4, 0, K, L)",
       [](auto& c) { new CHealing(c.target, 1.0f, 0xC86464C8, 4, 0, c.scale, c.extent); }},
      {{112}, "SpawnEffect112 (P, K, L)", [](auto& c) { SpawnEffect112(c.target, c.scale, c.extent); }},
      {{113},
       "CAreaHealing (P, K, L, 1.0, 1.2 K)",
       [](auto& c) { new CAreaHealing(c.target, c.scale, c.extent, 1.0f, 1.2f * c.scale); }},
      {{114},
       "CHealing (P, 0.9, 0xC8A050F0, 0, 0, K, L)",
       [](auto& c) { new CHealing(c.target, 0.9f, 0xC8A050F0, 0, 0, c.scale, c.extent); }},
      {{115}, "CRevival (P, K)", [](auto& c) { new CRevival(c.target, c.scale); }},
      {{116}, "SpawnBloodSplash (P, K / 3)", [](auto& c) { SpawnBloodSplash(c.target, c.scale / 3); }},
      {{117}, "SpawnEffect117 (P, K)", [](auto& c) { SpawnEffect117(c.target, c.scale); }},
      {{118}, "SpawnEffect118 (P, K)", [](auto& c) { SpawnEffect118(c.target, c.scale); }},
      {{130}, "SpawnEffect130 (P)", nullptr},
      {{131},
       "SpawnEffect130 (P) then CFireStorm (1.6, P)",
       [](auto& c) {
         // Goes through the registered composition of 130 instead of a direct call. That is why
         // the row names 130 in its uses field: without that registration the comparison would
         // lack the fire spell.
         RunComposition(130, c);
         new CFireStorm(1.6f, c.target);
       },
       130},
      {{132}, "SpawnEffect132 (P)", nullptr},
      {{133}, "CGlaciation (P, 0.9)", [](auto& c) { new CGlaciation(c.target, 0.9f); }},
      {{134, 350}, "SpawnEffect134 (P, 2, K)", nullptr},
      {{135}, "SpawnEffect135 (P)", nullptr},
      {{136}, "SpawnEffect136 (P)", nullptr},
      {{137}, "SpawnEffect137 (P)", nullptr},
      {{138}, "CWindSonic (P)", nullptr},
      {{139}, "CTornado (10.8, 36, P)", [](auto& c) { new CTornado(10.8f, 36, c.target); }},
      {{200}, "SpawnEffect200 (P, 15)", nullptr},
      {{201}, "SpawnEffect201 (P, 15, θ)", nullptr},
      {{202}, "SpawnEffect202 (O, P, D)", nullptr},
      {{203}, "SpawnEffect203 (O, P, D)", nullptr},
      {{204},
       "SpawnEffect204 (P, 7) then the sound sb022",
       [](auto& c) {
         // The sound is asked for after the pieces, and the snapshot would show it missing or
         // renamed.
         SpawnEffect204(c.target, 7);
         CSoundEffect::Play("sb022", 100, 0);
       }},
      {{205}, "SpawnEffect205 (P, 8)", nullptr},
      {{206}, "SpawnEffect206 (P)", nullptr},
      {{207}, "SpawnEffect207 (O, P, K, D)", nullptr},
      {{208}, "SpawnEffect208 (O, P, K)", [](auto& c) { SpawnEffect208(c.origin, c.target, c.scale); }},
      {{209}, "SpawnEffect209 (O, P, L, K, D, delay)", nullptr},
      {{250}, "SpawnEffect250 (P)", nullptr},
      {{251}, "SpawnEffect251 (O, P, D, red)", nullptr},
      {{252}, "SpawnEffect252 (P, K)", nullptr},
      {{253}, "SpawnEffect251 (O, P, D, not red)", nullptr},
      {{300}, "SpawnEffect300 (P, O, K)", [](auto& c) { SpawnEffect300(c.target, c.origin, c.scale); }},
      {{301}, "SpawnEffect301 (P, O, K)", [](auto& c) { SpawnEffect301(c.target, c.origin, c.scale); }},
      {{302}, "SpawnEffect302 (P, K)", [](auto& c) { SpawnEffect302(c.target, c.scale); }},
      {{303}, "SpawnEffect303 (P, K)", [](auto& c) { SpawnEffect303(c.target, c.scale); }},
      {{304}, "CUpper (P, 0xC8000000, 3, K)", Upper(0xC8000000, 3)},
      {{305}, "CUpper (P, 0xC8000000, 1, K)", Upper(0xC8000000, 1)},
      {{306}, "SpawnEffect306 (P)", nullptr},
      {{307}, "SpawnEffect307 (P)", nullptr},
      {{308}, "SpawnEffect308 (P, K, L)", [](auto& c) { SpawnEffect308(c.target, c.scale, c.extent); }},
      {{309}, "SpawnEffect309 (P, K, θ)", [](auto& c) { SpawnEffect309(c.target, c.scale, Heading(c)); }},
      {{310},
       "CHealing (P, 0.9, 0xC8C86496, 0, 0, K, L)",
       [](auto& c) { new CHealing(c.target, 0.9f, 0xC8C86496, 0, 0, c.scale, c.extent); }},
      {{311},
       "SpawnEffect50 (P, 3 K) then as 300",
       [](auto& c) {
         // With K = 2 the first part runs at 6, while the drain that follows keeps the plain scale
         // of 2.
         SpawnEffect50(c.target, 3 * c.scale);
         SpawnEffect300(c.target, c.origin, c.scale);
       }},
      {{312}, "SpawnEffect312 (P, K)", [](auto& c) { SpawnEffect312(c.target, c.scale); }},
      {{313}, "SpawnEffect313 (P, K)", [](auto& c) { SpawnEffect313(c.target, c.scale); }},
      {{351}, "SpawnEffect351 (P, 2, K, diamond)", nullptr},
      {{352}, "CMorningShot (3.0, P)", nullptr},
      {{353}, "SpawnEffect353 (O, P, L, K, D)", nullptr},
      {{354}, "SpawnEffect354 (O, P, L, K, D)", nullptr},
      {{355}, "SpawnEffect355 (O, P, L, K, D)", nullptr},
      {{356}, "SpawnEffect356 (O, P, K, D)", nullptr},
      {{357}, "SpawnEffect357 (O, P, K, D)", nullptr},
      {{358}, "SpawnEffect358 (O, P, K, D)", nullptr},
      {{359}, "SpawnEffect134 (P, 1, K)", nullptr},
      {{360}, "SpawnEffect351 (P, 1, K, diamond)", nullptr},
      {{400}, "SpawnIbukiSkill1 (P)", [](auto& c) { SpawnIbukiSkill1(c.target); }},
      {{401}, "SpawnRotateHit (P)", [](auto& c) { SpawnRotateHit(c.target); }},
      {{402}, "SpawnEffect402 (P)", [](auto& c) { SpawnEffect402(c.target); }},
      {{403}, "SpawnEffect403 (P)", nullptr},
      {{404}, "SpawnEffect404 (O, P - O)", nullptr},
      {{405},
       "the sounds ef060 and ef061, then SpawnExplode",
       [](auto& c) {
         kb::play_se("ef060", 1, 0);
         kb::play_se("ef061", 1, 0);
         // Both limits depend on K. At K = 2 the first is max(1, 3) = 3 and the last min(0.2, 0.8)
         // = 0.2; the floor of 3 gives way above K = 6 and the cap of 0.8 takes hold at K = 8.
         SpawnExplode(c.target, false, std::max(c.scale / 2, 3.0f), 0, c.scale, 0xFF643296, uint32_t(-1),
                      false, std::min(double(c.scale) / 10, 0.8));
       }},
      {{406}, "SpawnEffect351 (P, 4, K, square)", nullptr},
  };
  return rows;
}

/// The row of a number, or null for a number without a composition.
const Row* RowOf(int32_t number) {
  // Plain search through the rows. The first row holding the number wins, so a number entered in
  // two rows would be judged by the earlier one.
  for (const Row& row : Table())
    for (int32_t n : row.numbers)
      if (n == number) return &row;
  return nullptr;
}

// Joins the numbers with single spaces for failure messages; an empty list gives an empty string.
std::string List(const std::vector<int32_t>& numbers) {
  std::string s;
  for (int32_t n : numbers) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s;
}

class EffectCatalogue : public BattleEffectTest {
 protected:
  // The base fixture comes up first. The recorder then takes the place of the battle's sound
  // output, so that the sounds compositions ask of the battle end up in se_.
  void SetUp() override {
    BattleEffectTest::SetUp();
    kb::install_effect_link();
    kb::set_battle_sound(&se_);
    kb::effect_color_variant = 0;
  }
  // Unhooks the recorder and the catalogue before the base fixture goes down. The sound pointer
  // refers to a member of this fixture and would dangle once the test object is destroyed.
  void TearDown() override {
    kb::set_battle_sound(nullptr);
    kb::set_effect_catalogue(nullptr);
    efEffect::SetCatalogueBattle(nullptr);
    kb::effect_color_variant = 0;
    BattleEffectTest::TearDown();
  }

  /// A clean table, generator and sound record.
  void Reset() {
    CEffect::DeleteAll();
    recorder_.audio.plays.clear();
    se_.names.clear();
    // A fixed seed makes two runs draw the same numbers, which is what lets their snapshots be
    // compared as text.
    GlobalRandom() = Random{1, 2, 3, 4};
    // The rainbow index is shared state that outlives an effect; left alone, the second of two
    // runs could start from another colour.
    efEffect::RainbowIndex() = 0;
    // Set to a value other than 0 so that the tests can see CreateByNumber put it back to 0.
    kb::effect_color_variant = 2;
  }

  /// The entry the walk uses: plain values, no draws of its own.
  static efEffect::CatalogueEntry Entry(int32_t number) {
    // The missing alternative scale and upper extent are NaN, so deriving the call makes no random
    // draw. Scale 2, extent 3 and time 0.75 then reach the composition unchanged.
    efEffect::CatalogueEntry e;
    e.number = number;
    e.scale = 2;
    e.altScale = kNaN;
    e.extentMin = 3;
    e.extentMax = kNaN;
    e.time = 0.75f;
    return e;
  }
  static CompositionCall CallFor(bool sound) {
    // The call that Entry() should turn into, written by hand. The values must be kept in step
    // with Entry() and with the delay of 0.25 given in the comparison; otherwise rows that use
    // them differ for no fault of the catalogue.
    CompositionCall c;
    c.target = kTarget;
    c.origin = kSource;
    c.scale = 2;
    c.extent = 3;
    c.time = 0.75f;
    c.sound = sound;
    c.delay = 0.25;
    return c;
  }

  /// Everything alive, in table order, with the exact values of each piece, the sounds and the generator.
  std::string Snapshot() const {
    std::ostringstream s;
    // Hexadecimal floats print the exact bits of a value, so two poses that differ in the last
    // place give different text, where rounded decimals could hide it.
    s << std::hexfloat;
    for (size_t i = 0; i < CEffect::TableCount(); ++i) {
      CEffect* e = CEffect::At(i);
      if (!e) continue;
      // Type and layer are noted for each live effect, in slot order; models add their position
      // and first scale. Two runs match only if they create effects in the same order.
      s << typeid(*e).name() << '@' << e->layer_;
      if (auto* m = dynamic_cast<CEffectModel*>(e))
        s << '(' << m->current_.position[0] << ',' << m->current_.position[1] << ','
          << m->current_.position[2] << ' ' << m->current_.scale[0] << ')';
      s << ';';
    }
    s << '\n';
    // Billboards sit inside the vertex managers and not in slots of their own, so they are read
    // manager by manager, one for each blend index.
    for (int32_t blend = 0; blend < kBlendCount; ++blend) {
      CVertexMgr* m = CVertexMgr::Get(blend);
      if (!m) continue;
      for (CBillboard* b : m->billboards_) {
        if (!b) continue;
        const BillboardDesc& d = b->current_;
        // Colours are printed as hexadecimal integers. That setting stays on in the stream for the
        // integers that follow, which does not matter as both sides of a comparison are printed
        // the same way.
        s << blend << ':' << std::hex << d.color << std::hexfloat << ' ' << d.position[0] << ','
          << d.position[1] << ',' << d.position[2] << ' ' << d.size[0] << ',' << d.size[1] << ' ' << d.angle
          << ' ' << b->life_ << ';';
      }
    }
    s << '\n';
    // Effect sounds and battle sounds are kept in two lists, so the order inside each is compared
    // but not the order between the two.
    for (auto& p : recorder_.audio.plays) s << p.path << '/' << p.volume << ';';
    for (auto& n : se_.names) s << n << ';';
    // The generator's state betrays an extra or missing draw even when the pieces look the same so
    // far.
    const Random& r = GlobalRandom();
    s << '\n' << r.x << ' ' << r.y << ' ' << r.z << ' ' << r.w;
    return s.str();
  }

  /// Runs something from a clean state and answers the snapshots of its first frames.
  std::vector<std::string> Trace(const std::function<void()>& make) {
    // Each trace starts from the same seed and an empty table, so two traces can be compared
    // although they run one after the other.
    Reset();
    make();
    // The first snapshot is taken before any time passes, then one after each of six frames: seven
    // in all, whatever was made.
    std::vector<std::string> out{Snapshot()};
    for (int f = 0; f < 6; ++f) {
      Frame(EffectRecorder::kStep);
      out.push_back(Snapshot());
    }
    return out;
  }

  /// Whether every live piece has a finite pose.
  static bool AllPosesFinite() {
    // Uses the counting helpers as visitors: each predicate answers false and works through the
    // captured flag, so the counts are of no interest. With no pieces alive the answer is true.
    bool ok = true;
    CountPieces([&](const CBillboard& b) {
      for (float v : {b.current_.position[0], b.current_.position[1], b.current_.position[2],
                      b.current_.size[0], b.current_.size[1], b.current_.angle})
        if (!std::isfinite(v)) ok = false;
      return false;
    });
    CountModels([&](const CEffectModel& m) {
      for (float v : {m.current_.position[0], m.current_.position[1], m.current_.position[2],
                      m.current_.scale[0], m.current_.scale[1], m.current_.scale[2], m.current_.angle})
        if (!std::isfinite(v)) ok = false;
      return false;
    });
    return ok;
  }

  // Source and target differ in all three coordinates, so a call that mixed up the two points or
  // two axes would show.
  static inline const D3DXVECTOR3 kSource{-10, 1, 4};
  static inline const D3DXVECTOR3 kTarget{2, 1.5f, -3};
  RecordingBattleSound se_;
};

// ---- the table ----

TEST_F(EffectCatalogue, TheRoutinesOfEveryNumberFollowTheCatalogueTable) {
  // Maps each routine to the first row seen using it. A later number with the same routine must
  // come from that same row.
  std::map<int32_t, const Row*> routineRow;
  // Runs on past 406, the last number in the table, so that the end of the range is covered too.
  for (int32_t n = 0; n <= 420; ++n) {
    const Row* row = RowOf(n);
    int32_t routine = efEffect::CatalogueRoutine(n);
    if (!row) {
      // A number outside the table must give the one marker value, which is also the upper bound
      // for real routines below.
      EXPECT_EQ(routine, efEffect::kNoRoutine) << "number " << n << " has no composition";
      continue;
    }
    ASSERT_GE(routine, 0) << n;
    ASSERT_LT(routine, efEffect::kNoRoutine) << "number " << n << " runs " << row->creates;
    // One routine per row: numbers of a row share it, other rows have their own.
    auto [it, fresh] = routineRow.emplace(routine, row);
    // The insertion keeps an earlier entry if there is one, so this compares the row of the
    // current number with the row that claimed the routine first.
    EXPECT_EQ(it->second, row) << "number " << n << " shares routine " << routine << " with another row";
  }
  // The loop above catches two rows sharing a routine. This catches the opposite: if 50 and 51,
  // say, had different routines, the map would hold one entry more than there are rows.
  EXPECT_EQ(routineRow.size(), Table().size());
}

TEST_F(EffectCatalogue, EveryNumberOfTheTableHasItsCompositionRegistered) {
  // The compositions of some groups come with their own effect classes; until those are in, they are
  // listed here by number.
  std::vector<int32_t> missing, waiting;
  for (const Row& row : Table())
    for (int32_t n : row.numbers) {
      // A number goes on one list at most: on the first if it is itself unregistered, on the
      // second if it is registered but the composition it runs is not.
      if (!efEffect::FindComposition(n))
        missing.push_back(n);
      else if (row.uses && !efEffect::FindComposition(row.uses))
        waiting.push_back(n);
    }
  EXPECT_TRUE(missing.empty()) << "no composition registered yet for the numbers: " << List(missing);
  EXPECT_TRUE(waiting.empty()) << "numbers whose composition runs one not registered yet: " << List(waiting);
}

TEST_F(EffectCatalogue, NumbersWithoutACompositionCreateNothingAndWriteNaNX) {
  for (int32_t n = -3; n <= 420; ++n) {
    if (RowOf(n)) continue;
    Reset();
    // Starts at a value that neither outcome produces, so an output left unwritten would be
    // noticed.
    D3DXVECTOR3 out(7, 7, 7);
    CreateByNumber(Entry(n), false, kSource, kTarget, 4, &out, true, 0);
    // Only x carries the mark for no point; y and z still come from the target, so callers have to
    // test x.
    EXPECT_TRUE(std::isnan(out.x)) << n;
    EXPECT_EQ(out.y, kTarget.y) << n;
    EXPECT_EQ(out.z, kTarget.z) << n;
    EXPECT_EQ(CEffect::LiveCount(), 0u) << n;
    EXPECT_TRUE(recorder_.audio.plays.empty() && se_.names.empty()) << n;
    // The reset set the variant to 2, so a 0 here shows that it is cleared even when nothing was
    // run.
    EXPECT_EQ(kb::effect_color_variant, 0) << n;
    // Without an output slot nothing is written and nothing made either.
    CreateByNumber(Entry(n), false, kSource, kTarget, 4, nullptr, true, 0);
    EXPECT_EQ(CEffect::LiveCount(), 0u) << n;
  }
  // The numbers just outside the catalogue's range.
  for (int32_t n : {9, 407, 1000, -2147483647 - 1, 2147483647})
    EXPECT_EQ(efEffect::CatalogueRoutine(n), 104) << n;
}

TEST_F(EffectCatalogue, EveryNumberWithACompositionWritesItsPointAndPutsTheColourVariantBack) {
  std::vector<int32_t> silent;
  for (int32_t n = 0; n <= 420; ++n) {
    // Unregistered numbers are passed over here because the registration test already names them.
    if (!RowOf(n) || !efEffect::FindComposition(n)) continue;
    Reset();
    D3DXVECTOR3 out(7, 7, 7);
    CreateByNumber(Entry(n), false, kSource, kTarget, 4, &out, true, 0.25);
    EXPECT_EQ(out, kTarget) << n;
    EXPECT_EQ(kb::effect_color_variant, 0) << n;
    // Sounds count as well as effects, from either record, so a composition that only plays a
    // sound is not called silent.
    bool made = CEffect::LiveCount() > 0 || !recorder_.audio.plays.empty() || !se_.names.empty();
    if (!made) silent.push_back(n);
  }
  EXPECT_TRUE(silent.empty()) << "numbers whose composition made nothing: " << List(silent);
}

TEST_F(EffectCatalogue, EachRoutineRunsThePiecesOfItsRowWithTheRowsArguments) {
  // The catalogue's call against the row's pieces called directly with the derived values, frame by
  // frame, both with and without the sound flag.
  std::vector<std::string> wrong;
  // The sound flag reaches the pieces of some rows, such as 100 and 101, so both values are
  // walked.
  for (bool sound : {true, false}) {
    for (const Row& row : Table()) {
      // A row whose pieces run another number's composition waits until that one is registered.
      if (!row.expected || (row.uses && !efEffect::FindComposition(row.uses))) continue;
      for (int32_t n : row.numbers) {
        // The target lies apart from the source and the entry has no placement flags, so the
        // derived points are the given ones, as CallFor() has them.
        auto actual =
            Trace([&] { CreateByNumber(Entry(n), false, kSource, kTarget, 4, nullptr, sound, 0.25); });
        auto expected = Trace([&] {
          row.expected(CallFor(sound));
          // CreateByNumber leaves the variant at 0 after its pieces are made. The direct call has
          // to do the same, or the frames that follow would run with 2 on this side and 0 on the
          // other.
          kb::effect_color_variant = 0;
        });
        for (size_t f = 0; f < actual.size(); ++f) {
          // Both traces hold seven snapshots, so one index serves for both.
          if (actual[f] == expected[f]) continue;
          wrong.push_back(std::to_string(n) + " (" + row.creates + (sound ? "" : ", no sound") +
                          ") differs at frame " + std::to_string(f) + ":\n  made    " + actual[f] +
                          "\n  expected " + expected[f]);
          // Once two runs differ, later frames usually differ as well; the first difference is
          // enough to find the cause.
          break;
        }
      }
    }
  }
  // Mismatches are gathered and reported at the end, so that one wrong row does not hide the
  // others.
  for (const std::string& w : wrong) ADD_FAILURE() << w;
}

TEST_F(EffectCatalogue, NumbersOfOneRowMakeTheSameEffects) {
  for (const Row& row : Table()) {
    if (row.numbers.size() < 2) continue;
    std::vector<std::string> first;
    for (int32_t n : row.numbers) {
      if (!efEffect::FindComposition(n)) continue;  // reported by the registration test
      auto made = Trace([&] { CreateByNumber(Entry(n), false, kSource, kTarget, 4, nullptr, true, 0); });
      // A trace is never empty, so an empty one means that no registered number of this row has
      // run yet and the present trace becomes the yardstick.
      if (first.empty())
        first = made;
      else
        EXPECT_EQ(made, first) << n << " and " << row.numbers[0] << " share " << row.creates;
    }
  }
}

TEST_F(EffectCatalogue, ANumberWhoseOwnSlotIsEmptyRunsTheCompositionOfItsRow) {
  // 51 shares the routine of 50: with only 50 registered it still runs.
  efEffect::CompositionFn own = efEffect::FindComposition(51);
  // A missing registration must stop the test here, since two runs without the composition would
  // prove nothing about the fallback.
  ASSERT_NE(own, nullptr);
  auto viaOwn = Trace([&] { CreateByNumber(Entry(51), false, kSource, kTarget, 4, nullptr, true, 0); });
  // Registering null empties the slot of 51, so the lookup has to fall back on the row that it
  // shares with 50.
  efEffect::RegisterComposition(51, nullptr);
  D3DXVECTOR3 out;
  auto viaRow = Trace([&] { CreateByNumber(Entry(51), false, kSource, kTarget, 4, &out, true, 0); });
  // The registry is shared by all tests of the program, so the slot is filled again before the
  // results are checked.
  efEffect::RegisterComposition(51, own);
  EXPECT_EQ(viaRow, viaOwn);
  EXPECT_EQ(out, kTarget);
}

TEST_F(EffectCatalogue, TheFireStormOf131FollowsTheFireSpellOf130) {
  // 131 makes what 130 makes, and the storm besides.
  auto kinds = [] {
    // A multiset keeps duplicates: two effects of one type count as two. Only type names are
    // gathered, not poses, so the storm may change the random values without upsetting the test.
    std::multiset<std::string> made;
    for (size_t slot = 0; slot < CEffect::TableCount(); ++slot)
      if (CEffect* e = CEffect::At(slot)) made.insert(typeid(*e).name());
    return made;
  };
  Reset();
  CreateByNumber(Entry(130), false, kSource, kTarget, 4, nullptr, true, 0);
  const std::multiset<std::string> fireSpell = kinds();
  ASSERT_FALSE(fireSpell.empty());
  EXPECT_EQ(CountEffects<efEffect::CFireStorm>(), 0u);
  // Empties the table, so that the storm's run holds nothing left over from the fire spell.
  Reset();
  CreateByNumber(Entry(131), false, kSource, kTarget, 4, nullptr, true, 0);
  EXPECT_EQ(CountEffects<efEffect::CFireStorm>(), 1u);
  const std::multiset<std::string> withStorm = kinds();
  // The test for inclusion needs both ranges sorted, which a multiset is. It also respects counts:
  // if 130 makes three effects of a type, 131 must make at least three.
  EXPECT_TRUE(std::includes(withStorm.begin(), withStorm.end(), fireSpell.begin(), fireSpell.end()));
}

// ---- the derived values ----

TEST_F(EffectCatalogue, TheScaleComesFromTheEntryOrItsAlternative) {
  // The unit height matters only in the rows with a negative scale: -1 at height 4 gives 4 / 2 + 1
  // = 3, and -1.5 at height 6 gives 6 / 2 + 1.5 = 4.5.
  struct Case {
    float scale, alt;
    bool useAlt;
    float height, K;
  } cases[] = {
      {2, 5, false, 4, 2},        // the scale
      {2, 5, true, 4, 5},         // the alternative when asked for
      {2, kNaN, true, 4, 2},      // a NaN alternative falls back to the scale
      {-1, 5, false, 4, 3},       // negative: half the unit height plus the absolute value
      {2, -1.5f, true, 6, 4.5f},  // the same for the alternative
      {kNaN, 5, false, 4, 1},     // a NaN scale counts as 1
      {kNaN, kNaN, true, 4, 1},   // and so does its NaN alternative
      {kNaN, 5, true, 4, 5},      // a sound alternative stays
      {-1, kNaN, false, 0, 1},    // no unit height
  };
  for (const Case& c : cases) {
    efEffect::CatalogueEntry e = Entry(10);
    e.scale = c.scale;
    e.altScale = c.alt;
    CompositionCall call = DeriveCatalogueCall(e, c.useAlt, kSource, kTarget, c.height, true, 0);
    EXPECT_FLOAT_EQ(call.scale, c.K) << c.scale << " " << c.alt << " " << c.useAlt;
  }
}

TEST_F(EffectCatalogue, TheExtentIsTheLowerBoundOrADrawBetweenTheBounds) {
  efEffect::CatalogueEntry e = Entry(110);
  // Seeding by hand lets the next lines tell from the last state word whether a draw was made.
  GlobalRandom() = Random{1, 2, 3, 4};
  EXPECT_EQ(DeriveCatalogueCall(e, false, kSource, kTarget, 0, true, 0).extent, 3);
  EXPECT_EQ(GlobalRandom().w, 4u);  // no draw without an upper bound

  e.extentMin = kNaN;  // taken as 0
  EXPECT_EQ(DeriveCatalogueCall(e, false, kSource, kTarget, 0, true, 0).extent, 0);

  // With an upper bound one closed draw is made, also when the bounds are equal.
  e.extentMin = 2;
  e.extentMax = 6;
  // The copy steps alongside the global generator and so foretells the draw that the derivation
  // should make.
  Random copy{1, 2, 3, 4};
  GlobalRandom() = copy;
  float L = DeriveCatalogueCall(e, false, kSource, kTarget, 0, true, 0).extent;
  // The upper 24 bits are divided by 2^24 - 1 and not by 2^24, so 1 itself can come up and the
  // upper bound can be reached.
  float r = float((copy.Next() >> 8) / double((1u << 24) - 1));
  // The range is 6 - 2 = 4 wide, so a draw of 0.5 would give an extent of 4.
  EXPECT_FLOAT_EQ(L, 2 + 4 * r);
  EXPECT_EQ(GlobalRandom().w, copy.w);
  e.extentMax = 2;
  EXPECT_EQ(DeriveCatalogueCall(e, false, kSource, kTarget, 0, true, 0).extent, 2);
  // Equal bounds give 2 whatever is drawn, yet the draw is still made. Skipping it would shift the
  // random values of all that follows, so the copy steps once more to match.
  copy.Next();
  EXPECT_EQ(GlobalRandom().w, copy.w);

  e.extentMin = kNaN;
  e.extentMax = 4;
  L = DeriveCatalogueCall(e, false, kSource, kTarget, 0, true, 0).extent;
  // A missing lower bound counts as 0, so the draw covers 0 to 4. A NaN would fail both
  // comparisons.
  EXPECT_TRUE(L >= 0 && L <= 4) << L;
}

TEST_F(EffectCatalogue, TheTimeIsSecondsOrSecondsPerUnitOfDistance) {
  efEffect::CatalogueEntry e = Entry(207);
  // A negative time is a rate per unit: 0.1 s times the distance of 20, the root of 144 + 256,
  // gives 2 s.
  e.time = -0.1f;
  D3DXVECTOR3 source(0, 0, 0), target(12, 0, 16);  // 20 units apart
  EXPECT_FLOAT_EQ(DeriveCatalogueCall(e, false, source, target, 0, true, 0).time, 2);
  e.time = 1.25f;
  EXPECT_FLOAT_EQ(DeriveCatalogueCall(e, false, source, target, 0, true, 0).time, 1.25f);
  e.time = -0.5f;
  // With both points in one place the distance is 0 and so is the time; compositions must cope
  // with a flight of no length.
  EXPECT_EQ(DeriveCatalogueCall(e, false, target, target, 0, true, 0).time, 0);
}

TEST_F(EffectCatalogue, TheOriginLeadsFromTheSourceTowardsTheTarget) {
  efEffect::CatalogueEntry e = Entry(207);
  D3DXVECTOR3 target(0, 0, 0);
  // Flag 4 moves the origin 2.5 units along the line to the target. From (0, 6, 8), 10 units away,
  // 7.5 remain, which is three quarters of each coordinate: (0, 4.5, 6). At 2.5 or nearer it stops
  // on the target instead of passing it.
  struct Case {
    uint32_t flags;
    D3DXVECTOR3 source, origin;
  } cases[] = {
      {0, {10, 0, 0}, {10, 0, 0}},    // no lead: the source
      {4, {10, 0, 0}, {7.5f, 0, 0}},  // 2.5 units in front of the source
      {4, {0, 6, 8}, {0, 4.5f, 6}},   // along the line, also upwards
      {4, {2, 0, 0}, {0, 0, 0}},      // closer than 2.5: the target
      {4, {2.5f, 0, 0}, {0, 0, 0}},   // exactly 2.5: the target
      {4, {0, 0, 0}, {0, 0, 0}},      // on the target
      {3, {10, 0, 0}, {10, 0, 0}},    // the scatter bits leave the origin
  };
  for (const Case& c : cases) {
    e.placeFlags = c.flags;
    // Only the origin is looked at: with the scatter bits the target of the call may move, but the
    // origin has to stay at the source.
    D3DXVECTOR3 o = DeriveCatalogueCall(e, false, c.source, target, 2, true, 0).origin;
    EXPECT_NEAR(o.x, c.origin.x, 1e-5) << c.flags << " " << c.source.x;
    EXPECT_NEAR(o.y, c.origin.y, 1e-5) << c.flags << " " << c.source.y;
    EXPECT_NEAR(o.z, c.origin.z, 1e-5) << c.flags << " " << c.source.z;
  }
}

TEST_F(EffectCatalogue, TheFlagsAndTheDelayArePassedOn) {
  efEffect::CatalogueEntry e = Entry(209);
  // The sound flag is false and the delay is neither 0 nor the value used in the walk, so a fixed
  // value passed in their place would show.
  CompositionCall c = DeriveCatalogueCall(e, false, kSource, kTarget, 0, false, 1.5);
  EXPECT_FALSE(c.sound);
  EXPECT_EQ(c.delay, 1.5);
  EXPECT_EQ(c.target, kTarget);
  EXPECT_EQ(c.origin, kSource);
}

TEST_F(EffectCatalogue, TheScatteredPointLiesOnScreenWithinTheUnitsProjectedHeight) {
  // The camera of the fixture looks down +z at the origin from 10 units away; the world matrix is
  // the identity, as a field scene keeps it.
  D3DXMatrixIdentity(&D3dapp->World);
  D3DXVECTOR3 eye = D3dapp->Eye;
  D3DXVECTOR3 target(1, 0, 5);
  // Turns a world point into viewport pixels, with its depth in z, through the same matrices the
  // scatter has to work with.
  auto project = [](const D3DXVECTOR3& p) {
    D3DXVECTOR3 s;
    D3DXVec3Project(&s, &p, &D3dapp->Viewport, &D3dapp->Projection, &D3dapp->View, &D3dapp->World);
    return s;
  };
  // The scatter is centred slightly in front of the target, at 99 hundredths of the way from the
  // eye. With the eye at (0, 0, -10) and the target at (1, 0, 5) that is (0.99, 0, 4.85).
  D3DXVECTOR3 q = eye + (target - eye) * 0.99f;
  D3DXVECTOR3 qs = project(q);
  // The largest radius in pixels: how far on screen the centre moves when it is raised by the unit
  // height of 3.
  float d =
      std::hypot(project(q + D3DXVECTOR3(0, 3, 0)).x - qs.x, project(q + D3DXVECTOR3(0, 3, 0)).y - qs.y);
  for (uint32_t flags : {1u, 2u, 3u}) {
    // Bit 2 makes the radius ten times as large, also when bit 1 is set with it; bit 1 alone keeps
    // the plain height.
    const float k = (flags & 2) ? 10 : 1;
    efEffect::CatalogueEntry e = Entry(10);
    e.placeFlags = flags;
    float farthest = 0;
    for (int i = 0; i < 200; ++i) {
      // A copy of the generator taken before the call is stepped by hand afterwards, so one draw
      // more or less shows up as a different state.
      Random before = GlobalRandom();
      D3DXVECTOR3 p = DeriveCatalogueCall(e, false, kSource, target, 3, true, 0).target;
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      before.Next();
      before.Next();
      EXPECT_EQ(GlobalRandom().w, before.w);  // two draws: the radius and the angle
      D3DXVECTOR3 ps = project(p);
      float r = std::hypot(ps.x - qs.x, ps.y - qs.y);
      // The small allowance covers rounding on the way from the screen to the world and back.
      EXPECT_LE(r, d * k * 1.001f + 0.01f) << flags;
      // The point moves across the screen only: its depth stays that of the centre.
      EXPECT_NEAR(ps.z, qs.z, 1e-4) << flags;
      farthest = std::max(farthest, r);
    }
    // The upper limit alone would also accept a scatter that never moves the point, so at least
    // one of the 200 points must lie beyond half the radius.
    EXPECT_GT(farthest, d * k * 0.5f) << flags;  // the scatter spreads out
  }
  // A target on the eye cannot be scattered: it stays, without draws.
  efEffect::CatalogueEntry e = Entry(10);
  e.placeFlags = 1;
  Random before = GlobalRandom();
  // Here the centre falls on the eye as well, where there is no direction to project along. The
  // generator must stay untouched, so that the draws of later effects do not shift.
  EXPECT_EQ(DeriveCatalogueCall(e, false, kSource, eye, 3, true, 0).target, eye);
  EXPECT_EQ(GlobalRandom().w, before.w);
  // Before any scene kept a world matrix the screen cannot be unprojected: the target stays.
  D3dapp->World = D3DXMATRIX();
  // The other matrices are still those of the fixture, so it is the world matrix alone that makes
  // the scatter give up.
  EXPECT_EQ(DeriveCatalogueCall(e, false, kSource, target, 3, true, 0).target, target);
}

// ---- bad input ----

TEST_F(EffectCatalogue, NaNValuesOfAnEntryDrawNoNaNPose) {
  std::vector<int32_t> bad;
  for (int32_t n = 10; n <= 406; ++n) {
    if (!RowOf(n) || !efEffect::FindComposition(n)) continue;
    Reset();
    efEffect::CatalogueEntry e = Entry(n);
    e.scale = kNaN;
    e.altScale = kNaN;
    e.extentMin = kNaN;
    // Asks for the alternative scale, which is NaN like the plain one, so the composition has to
    // run with a scale of 1 and an extent of 0.
    CreateByNumber(e, true, kSource, kTarget, 4, nullptr, true, 0);
    // Poses are looked at once before any frame, because a NaN made at creation could be gone with
    // its piece after the first update.
    bool ok = AllPosesFinite();
    for (int f = 0; f < 40 && ok; ++f) {
      // Layers are drawn as well as updated, since an effect may advance its timeline in its draw.
      // The 40 frames cover 40/64 s, or 0.625 s, and end early at the first bad pose.
      Frame(EffectRecorder::kStep, {0, 1, 3});
      ok = AllPosesFinite();
    }
    if (!ok) bad.push_back(n);
  }
  EXPECT_TRUE(bad.empty()) << "numbers that drew a NaN pose: " << List(bad);
}

TEST_F(EffectCatalogue, PointsWithoutAPlaceMakeNoNaNPose) {
  // A target without a puppet has a NaN x: its point goes out as it is and nothing is made there.
  // A source without one starts the effect at its target.
  std::vector<int32_t> bad;
  for (int32_t n = 10; n <= 406; ++n) {
    if (!RowOf(n) || !efEffect::FindComposition(n)) continue;
    Reset();
    D3DXVECTOR3 out;
    // The target's x is NaN, which is the same mark the output uses for no point, so it passes
    // straight through with y and z beside it.
    CreateByNumber(Entry(n), false, kSource, D3DXVECTOR3(kNaN, 1, 2), 4, &out, true, 0);
    EXPECT_TRUE(std::isnan(out.x)) << n;
    EXPECT_EQ(out.y, 1) << n;
    // Nothing may be made even though the number has a composition: each piece would be placed at
    // a NaN position.
    EXPECT_EQ(CEffect::LiveCount(), 0u) << n;
    EXPECT_EQ(kb::effect_color_variant, 0) << n;

    Reset();
    // Only the source lacks a point here. The effect is still made, and the output is the plain
    // target.
    CreateByNumber(Entry(n), false, D3DXVECTOR3(kNaN, 0, 0), kTarget, 4, &out, true, 0);
    EXPECT_EQ(out, kTarget) << n;
    bool ok = AllPosesFinite();
    for (int f = 0; f < 40 && ok; ++f) {
      Frame(EffectRecorder::kStep, {0, 1, 3});
      ok = AllPosesFinite();
    }
    if (!ok) bad.push_back(n);
  }
  EXPECT_TRUE(bad.empty()) << "numbers that drew a NaN pose from a source without a point: " << List(bad);
}

// ---- joined to the battle ----

TEST_F(EffectCatalogue, TheBattlesEffectPlacementMakesItsEffectsThroughTheCatalogue) {
  // The battle's own record type, filled with the same values as Entry(), so what is tested is the
  // way from the battle's placement into the catalogue.
  kb::effect_record_t e;
  e.number = 10;
  e.scale = 2;
  e.alt_scale = kNaN;
  e.extent_min = 3;
  e.extent_max = kNaN;
  e.time = 0.75f;
  // Two targets, at x = 4 and x = 8, from one source. With a single pair the centre would be the
  // target itself and would not show how the points are joined.
  std::vector<kb::effect_pair_t> pairs(2);
  pairs[0].source.point = {0, 0, 0};
  pairs[0].target.point = {4, 0, 0};
  pairs[1].source.point = {0, 0, 0};
  pairs[1].target.point = {8, 0, 0};
  kb::vec3_t out;
  Reset();
  kb::play_action_effects(false, e, pairs, &out, true, 0);
  EXPECT_GT(CEffect::LiveCount(), 0u);
  // Halfway between 4 and 8.
  EXPECT_FLOAT_EQ(out.x, 6);  // the bounding sphere's centre of the two points
  EXPECT_EQ(kb::effect_color_variant, 0);

  // A number without a composition: no point comes back.
  e.number = 150;
  // The output still holds the 6 from the first call, so a NaN shows that it was written again and
  // not merely left alone.
  kb::play_action_effects(false, e, pairs, &out, true, 0);
  EXPECT_TRUE(std::isnan(out.x));
}

}  // namespace
