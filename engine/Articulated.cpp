/*
 * Loads articulated projects, plays their animations and turns the current frame into screen
 * vertices. CArticulated::Create gets a project through shared::GetProject, which links its
 * records by index and pointer and shares them between players through weak caches. SetAnimation
 * lays out parts_ with parents first; Update moves Time and sets NeedsEvaluation when the whole
 * frame number changes. EvaluateIfNeeded then runs EvaluatePart over parts_ in that order, fills
 * and sorts drawList_, and ends in TransformToScreen. The part states point into the project, so
 * project_ has to outlive them.
 */
#include "engine/Articulated.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "engine/LogStream.h"
#include "engine/SpriteData.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "platform/d3dx9/D3DXImage.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"

namespace articulated {

namespace {

/// The "MipMap" setting's mip levels for project images.
constexpr uint32_t kProjectMipLevels = 3;
/// Longest playback step while an `EndHandler` waits for the end.
constexpr double kLongestStep = 1.0 / 15.0;
/// Cache growth between two purges of dead entries.
constexpr size_t kPurgeGrowth = 15;

// ---- paths ----

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/// The components of a path, split at separators that are not trail bytes.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // In a double-byte code page the second byte of a character can equal the backslash, so both
    // bytes are copied together. A lead byte at the very end has no partner and counts as an
    // ordinary character.
    if (win32::IsDBCSLeadByte(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
      current += c;
      current += path[++i];
    } else if (IsSeparator(c)) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(std::move(current));
  return parts;
}

/// The path without "." and ".." components and doubled separators.
std::string CanonicalPath(std::string_view path) {
  const bool rooted = !path.empty() && IsSeparator(path[0]);
  std::vector<std::string> kept;
  for (std::string& part : SplitPath(path)) {
    // "a/b/../c/" splits into a, b, .., c and an empty part and becomes "a\c". A ".." with nothing
    // before it to cancel is kept.
    if (part.empty() || part == ".") continue;
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string out = rooted ? std::string(1, path[0]) : std::string();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\\';
    out += kept[i];
  }
  return out;
}

/// The folder part of a path, with its closing separator ("" when none).
std::string FolderOf(std::string_view path) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (win32::IsDBCSLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    if (IsSeparator(path[i])) cut = i + 1;
  }
  return std::string(path.substr(0, cut));
}

// An empty folder adds no separator, since that would turn a relative name into a rooted one.
std::string Combine(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

/// An absolute path: relative ones go through the "articulated\%s" kind.
std::string Absolute(const std::string& path) {
  if (win32::IsAbsolutePath(path)) return path;
  const char* resolved = GetFilePath(file_kind::kArticulated, path.c_str());
  return resolved ? std::string(resolved) : path;
}

std::string WithoutExtension(const std::string& name) {
  size_t slash = FolderOf(name).size();
  size_t dot = name.rfind('.');
  return dot != std::string::npos && dot >= slash ? name.substr(0, dot) : name;
}

// ---- caches ----

std::recursive_mutex& CacheLock() {
  // Recursive because GetProject holds this lock while PurgeIfGrown calls CacheEntryCount, which
  // takes it again on the same thread.
  static std::recursive_mutex lock;
  return lock;
}
// The weak pointers leave ownership with the holders: once the last one lets go, the project is
// freed and a dead entry stays under its key until it is replaced or purged.
std::unordered_map<std::string, std::weak_ptr<project_entry_t>>& ProjectCache() {
  static std::unordered_map<std::string, std::weak_ptr<project_entry_t>> cache;
  return cache;
}
std::unordered_map<std::string, std::weak_ptr<D3DTextureHolder>>& ImageCache() {
  static std::unordered_map<std::string, std::weak_ptr<D3DTextureHolder>> cache;
  return cache;
}
size_t g_countAtPurge = 0;

/// Restores the loader's mip levels and the log switch when a load ends.
struct TextureLoadScope {
  uint32_t mipLevels = TextureMipLevels;
  bool logging = LogEnabled;
  ~TextureLoadScope() {
    TextureMipLevels = mipLevels;
    LogEnabled = logging;
  }
};

D3DTexture* TryLoadTexture(const std::string& path, bool quiet) {
  TextureLoadScope scope;
  TextureMipLevels = g_mipMap ? kProjectMipLevels : 1;
  if (quiet) LogEnabled = false;
  D3DTexture* texture = nullptr;
  if (FAILED(LoadTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0)))
    return nullptr;
  return texture;
}

/// The image of a cell map, shared through the image cache.
std::shared_ptr<D3DTextureHolder> GetImage(const std::string& imageFolder, const std::string& imagePath) {
  std::string key = UpperName(CanonicalPath(Combine(imageFolder, imagePath)));
  if (!win32::IsAbsolutePath(key)) key = Absolute(key);
  auto& cache = ImageCache();
  if (auto it = cache.find(key); it != cache.end())
    if (auto live = it->second.lock()) return live;

  D3DTexture* texture = nullptr;
  const std::string bare = imagePath.substr(FolderOf(imagePath).size());
  // An image path with a folder is first tried as a bare file name right in the image folder, with
  // the log muted since this try may miss. For "tex\a.png" that means "a.png", then "tex\a.png".
  if (bare.size() != imagePath.size()) texture = TryLoadTexture(Combine(imageFolder, bare), true);
  if (!texture) texture = TryLoadTexture(Combine(imageFolder, imagePath), false);
  if (!texture) return nullptr;
  auto holder = std::make_shared<D3DTextureHolder>(texture);
  cache[key] = holder;
  return holder;
}

// The caller must hold the cache lock, as the maps are changed here without taking it. A purge
// needs a change of at least 16 entries: with 4 counted last time, it runs at 20.
void PurgeIfGrown() {
  size_t count = shared::CacheEntryCount();
  size_t diff = count > g_countAtPurge ? count - g_countAtPurge : g_countAtPurge - count;
  if (diff <= kPurgeGrowth) return;
  std::erase_if(ProjectCache(), [](const auto& e) { return e.second.expired(); });
  std::erase_if(ImageCache(), [](const auto& e) { return e.second.expired(); });
  g_countAtPurge = shared::CacheEntryCount();
}

// Builds the lookup layer over the records. It stores raw pointers into them, so the entry keeps
// the records alive and their lists must not be resized afterwards. File, cell, pack and animation
// names are keyed in upper case, and emplace lets the first of two equal names win.
std::shared_ptr<project_entry_t> BuildEntry(const std::string& path, std::shared_ptr<project_t> records) {
  auto entry = std::make_shared<project_entry_t>();
  project_t& project = *records;
  entry->records = records;
  const std::string imageFolder = UpperName(Combine(FolderOf(path), project.image_base_directory));

  entry->cell_maps.resize(project.cell_maps.size());
  for (size_t i = 0; i < project.cell_maps.size(); ++i) {
    const cell_map_t& map = project.cell_maps[i];
    cell_map_entry_t& e = entry->cell_maps[i];
    e.map = &map;
    entry->cell_maps_by_file.emplace(UpperName(WithoutExtension(map.file_name)), i);
    for (const cell_t& cell : map.cells) e.cells.emplace(UpperName(cell.name), &cell);
    e.texture = GetImage(imageFolder, map.image_path);
    if (e.texture && *e.texture) {
      const D3DTexture& t = *e.texture->get();
      // The scale turns an image pixel into a texture coordinate. A 300 pixel image in a 512 texel
      // texture gives 300 / 300 / 512 = 1/512; a 600 pixel image in the same texture gives 512 /
      // 600 / 512 = 1/600.
      if (t.ImageWidth && t.TextureWidth)
        e.uv_scale_x = float(std::min(t.TextureWidth, t.ImageWidth)) / t.ImageWidth / t.TextureWidth;
      if (t.ImageHeight && t.TextureHeight)
        e.uv_scale_y = float(std::min(t.TextureHeight, t.ImageHeight)) / t.ImageHeight / t.TextureHeight;
    }
  }

  entry->packs.resize(project.anime_packs.size());
  for (size_t p = 0; p < project.anime_packs.size(); ++p) {
    anime_pack_t& pack = project.anime_packs[p];
    pack_entry_t& pe = entry->packs[p];
    pe.pack = &pack;
    entry->packs_by_name.emplace(UpperName(pack.name), p);
    std::unordered_map<std::string, const part_t*> partsByName;
    for (const part_t& part : pack.parts) partsByName.emplace(part.name, &part);

    pe.animations.resize(pack.animations.size());
    for (size_t a = 0; a < pack.animations.size(); ++a) {
      animation_t& anim = pack.animations[a];
      animation_entry_t& ae = pe.animations[a];
      ae.animation = &anim;
      pe.animations_by_name.emplace(UpperName(anim.name), a);
      // The cell comes first, so that later attributes see this frame's cell.
      for (part_animation_t& pa : anim.part_animations)
        std::stable_partition(pa.attributes.begin(), pa.attributes.end(),
                              [](const attribute_t& at) { return at.tag == kTagCell; });
      std::unordered_map<const part_t*, int32_t> linkOfPart;
      ae.links.resize(anim.part_animations.size());
      for (size_t k = 0; k < anim.part_animations.size(); ++k) {
        ae.links[k].animation = &anim.part_animations[k];
        auto it = partsByName.find(anim.part_animations[k].part_name);
        ae.links[k].part = it == partsByName.end() ? nullptr : it->second;
        if (ae.links[k].part) linkOfPart.emplace(ae.links[k].part, int32_t(k));
      }
      // Finds the nearest ancestor that has a track of its own. With parts root, arm and hand but
      // tracks just for root and hand, hand's link gets root's link as its parent.
      for (part_link_t& link : ae.links) {
        if (!link.part) continue;
        // The reader keeps every parent before its child, so this walk ends.
        for (int32_t i = link.part->parent_index; i >= 0; i = pack.parts[size_t(i)].parent_index) {
          auto it = linkOfPart.find(&pack.parts[size_t(i)]);
          if (it != linkOfPart.end()) {
            link.parent = it->second;
            break;
          }
        }
      }
    }
    // A map that is not found still takes a null slot, because cell keys name their map by its
    // position in this list.
    for (const std::string& name : pack.cell_map_names) {
      auto it = entry->cell_maps_by_file.find(UpperName(WithoutExtension(name)));
      pe.cell_maps.push_back(it == entry->cell_maps_by_file.end() ? nullptr : &entry->cell_maps[it->second]);
    }
  }
  return entry;
}

// ---- values ----

// A key's number: its float conversion, 0 when the value does not convert.
float NumberOf(const any::variant_t& v) {
  // A container never converts: its deep copy is spared.
  if (v.kind() == any::variant_t::kind_array || v.kind() == any::variant_t::kind_map) return 0.0f;
  const any::variant_t f = v.to_float();
  return f.kind() == any::variant_t::kind_float ? f.as_float() : 0.0f;
}

// A key's switch: its bool conversion, off when the value does not convert.
bool SwitchOf(const any::variant_t& v) {
  if (v.kind() == any::variant_t::kind_array || v.kind() == any::variant_t::kind_map) return false;
  const any::variant_t b = v.to_bool();
  return b.kind() == any::variant_t::kind_bool && b.as_bool();
}

// Null when the value is no map or lacks the name. The pointer reaches into v, so it must not be
// kept longer than v.
const any::variant_t* Member(const any::variant_t& v, const char* name) {
  const any::map_t* map = v.map();
  if (!map) return nullptr;
  auto it = map->find(name);
  return it == map->end() ? nullptr : &it->second;
}

/// An ARGB integer, or a hexadecimal text.
uint32_t RgbaOf(const any::variant_t* v) {
  if (!v) return 0;
  if (v->kind() == any::variant_t::kind_int) return uint32_t(v->as_int());
  if (v->kind() == any::variant_t::kind_uint) return v->as_uint();
  if (const std::string* s = v->string()) return uint32_t(std::strtoul(s->c_str(), nullptr, 16));
  return uint32_t(NumberOf(*v));
}

// Channels are kept as floats from 0 to 255 for later interpolation: "80FF0000" gives a 128, r
// 255, g 0, b 0. A value without "rgba" gives zero in all four.
color_blend_t::channel_t ChannelOf(const any::variant_t* v) {
  color_blend_t::channel_t c;
  if (!v) return c;
  uint32_t argb = RgbaOf(Member(*v, "rgba"));
  c.a = float(argb >> 24);
  c.r = float((argb >> 16) & 0xFF);
  c.g = float((argb >> 8) & 0xFF);
  c.b = float(argb & 0xFF);
  if (const any::variant_t* rate = Member(*v, "rate")) c.rate = NumberOf(*rate);
  return c;
}

constexpr const char* kCorners[4] = {"LT", "RT", "LB", "RB"};

color_blend_t ColorBlendOf(const any::variant_t& v) {
  color_blend_t blend;
  const any::variant_t* target = Member(v, "target");
  blend.per_corner = target && target->string() && *target->string() == "vertex";
  if (blend.per_corner) {
    for (int i = 0; i < 4; ++i) blend.corners[size_t(i)] = ChannelOf(Member(v, kCorners[i]));
  } else {
    blend.corners[0] = ChannelOf(Member(v, "color"));
  }
  return blend;
}

/// The corner offsets of a key; false when the first x is missing.
bool CornerOffsetsOf(const any::variant_t& v, std::array<float, 8>& out) {
  // Each corner is an x and y pair, given as an array or as text. "3 -2" reads x = 3 and y = -2,
  // and the sign change below stores y as 2.
  out.fill(0);
  for (int i = 0; i < 4; ++i) {
    const any::variant_t* corner = Member(v, kCorners[i]);
    int got = 0;
    if (corner) {
      if (const any::array_t* a = corner->array()) {
        for (size_t k = 0; k < a->size() && k < 2; ++k) out[size_t(i * 2) + k] = NumberOf((*a)[k]);
        got = int(std::min<size_t>(a->size(), 2));
      } else if (const std::string* s = corner->string()) {
        const char* p = s->c_str();
        char* end = nullptr;
        for (; got < 2; ++got) {
          float n = std::strtof(p, &end);
          if (end == p) break;
          out[size_t(i * 2 + got)] = n;
          p = end;
        }
      }
    }
    if (i == 0 && got == 0) return false;
    // The key's y grows upwards while the quad's y runs from 0 at the top to h at the bottom.
    // Positions are turned over in the same way.
    out[size_t(i * 2 + 1)] = -out[size_t(i * 2 + 1)];
  }
  return true;
}

/// A whole colour taken from the strongest of four corners, for blending toward a whole key.
color_blend_t::channel_t Strongest(const color_blend_t& b) {
  // Each channel takes its own maximum, so the result may match none of the corners: pure red and
  // pure green give yellow.
  color_blend_t::channel_t c;
  for (const auto& k : b.corners) {
    c.a = std::max(c.a, k.a);
    c.r = std::max(c.r, k.r);
    c.g = std::max(c.g, k.g);
    c.b = std::max(c.b, k.b);
    c.rate = std::max(c.rate, k.rate);
  }
  return c;
}

uint32_t ClampChannel(float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); }

/// A key colour blended with the object colour, its alpha scaled by the factor.
uint32_t BlendedColor(const color_blend_t::channel_t& key, uint32_t object, float factor) {
  float a = key.a, r = key.r, g = key.g, b = key.b;
  const bool keyWhite = ClampChannel(a) == 255 && ClampChannel(r) == 255 && ClampChannel(g) == 255 &&
                        ClampChannel(b) == 255;
  // A fully white key takes the object colour as it is; any other is multiplied by it per channel,
  // over 255. Key alpha 128 with object alpha 128 gives 64.25, and a factor of 0.5 then makes it
  // 32.
  if (object != 0xFFFFFFFF) {
    const float oa = float(object >> 24), or_ = float((object >> 16) & 0xFF), og = float((object >> 8) & 0xFF),
                ob = float(object & 0xFF);
    if (keyWhite) {
      a = oa, r = or_, g = og, b = ob;
    } else {
      a = a * oa / 255, r = r * or_ / 255, g = g * og / 255, b = b * ob / 255;
    }
  }
  a *= factor;
  return (ClampChannel(a) << 24) | (ClampChannel(r) << 16) | (ClampChannel(g) << 8) | ClampChannel(b);
}

D3DXMATRIX Mirror(bool x, bool y) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, x ? -1.0f : 1.0f, y ? -1.0f : 1.0f, 1.0f);
  return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

int32_t ModeOfBlendType(int32_t type) {
  switch (type) {
    case kBlendMix:
      return kModeMix;
    case kBlendAdd:
      return kModeAdd;
    case kBlendSub:
      return kModeSub;
    case kBlendMul:
      return kModeMul;
    default:
      return kModeNone;
  }
}

}  // namespace

// Casting NaN or an out-of-range double to an int is undefined, so NaN becomes 0 and the rest
// stops at the limits: 1e12 gives INT32_MAX.
int32_t SaturatingInt(double value) {
  if (!(value == value)) return 0;
  if (value <= double(INT32_MIN)) return INT32_MIN;
  if (value >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(value);
}

// Changes ASCII letters alone. Cache keys and name lookups ignore case through this, so a name
// must pass through here both when stored and when searched.
std::string UpperName(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (win32::IsDBCSLeadByte(c)) {
      ++i;  // the trail byte may look like a letter
    } else if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 'a' + 'A');
    }
  }
  return out;
}

// ---- shared project cache ----

std::shared_ptr<project_entry_t> shared::GetProject(const std::string& path) {
  // Held through the load, so that a second thread asking for the same path waits and can then
  // share the finished entry.
  std::lock_guard<std::recursive_mutex> lock(CacheLock());
  const std::string key = UpperName(CanonicalPath(Absolute(path)));
  auto& cache = ProjectCache();
  if (auto it = cache.find(key); it != cache.end())
    if (auto live = it->second.lock()) return live;

  std::shared_ptr<project_t> records = LoadProject(key.c_str());
  if (!records) {
    kestrin::log_line() << "articulated::shared::GetProject"
                        << ": error: "
                        << "Articulated project load error."
                        << " \"" << path << "\"";
    return nullptr;
  }
  auto entry = BuildEntry(key, std::move(records));
  cache[key] = entry;
  PurgeIfGrown();
  return entry;
}

size_t shared::CacheEntryCount() {
  std::lock_guard<std::recursive_mutex> lock(CacheLock());
  return ProjectCache().size() + ImageCache().size();
}

// ---- player ----

CArticulated::Ptr CArticulated::Create(const char* path) {
  static constexpr const char* kWho = "articulated::CArticulated::Create";
  if (!path || !*path) {
    kestrin::log_line() << kWho << ": error: "
                        << "path is null.";
    return nullptr;
  }
  Ptr player;
  try {
    // The player has to be owned by a shared_ptr: the handlers get theirs from weak_from_this,
    // which would be empty otherwise.
    player = std::make_shared<CArticulated>();
  } catch (const std::bad_alloc&) {
    kestrin::log_line() << kWho << ": error: "
                        << "bad alloc."
                        << " \"" << path << "\"";
    return nullptr;
  }
  if (!player->Load(UpperName(CanonicalPath(Absolute(path))))) return nullptr;
  return player;
}

bool CArticulated::Load(const std::string& path) {
  // A failed load keeps the project in play; a new one drops the part
  // states, which point into the project they were made from.
  std::shared_ptr<project_entry_t> project = shared::GetProject(path);
  if (!project) return false;
  parts_.clear();
  drawList_.clear();
  project_ = std::move(project);
  current_ = {};
  // Picks the first animation of the first pack that has one. AnimationChanged makes the next
  // Update start it from 0 in a loop, unless SetAnimation succeeds before that.
  for (const pack_entry_t& pack : project_->packs) {
    if (!pack.animations.empty()) {
      current_ = {&pack, &pack.animations[0]};
      break;
    }
  }
  AnimationChanged = true;
  return true;
}

// Searches in a fixed order and returns an empty reference when nothing fits. The result points
// into the loaded project, so it must not be used once Load has replaced that project.
animation_ref_t CArticulated::FindAnimation(const std::string& name) const {
  if (!project_) return {};
  const std::string upper = UpperName(name);
  auto inPack = [](const pack_entry_t& pack, const std::string& anim) -> animation_ref_t {
    auto it = pack.animations_by_name.find(anim);
    if (it == pack.animations_by_name.end()) return {};
    return {&pack, &pack.animations[it->second]};
  };
  // "body:walk" looks for WALK in the pack BODY and nowhere else.
  if (size_t colon = upper.find(':'); colon != std::string::npos) {
    auto it = project_->packs_by_name.find(upper.substr(0, colon));
    if (it == project_->packs_by_name.end()) return {};
    return inPack(project_->packs[it->second], upper.substr(colon + 1));
  }
  // A pack name alone is enough when the pack holds exactly one animation; otherwise the text is
  // tried as an animation name.
  if (auto it = project_->packs_by_name.find(upper); it != project_->packs_by_name.end()) {
    const pack_entry_t& pack = project_->packs[it->second];
    if (pack.animations.size() == 1) return {&pack, &pack.animations[0]};
  }
  // The pack in play goes first, so a name used in several packs stays in the current one; the
  // rest follow in project order.
  if (current_.pack)
    if (animation_ref_t found = inPack(*current_.pack, upper)) return found;
  for (const pack_entry_t& pack : project_->packs) {
    if (&pack == current_.pack) continue;
    if (animation_ref_t found = inPack(pack, upper)) return found;
  }
  return {};
}

bool CArticulated::SetAnimation(const animation_ref_t& animation, double startSeconds, bool loop) {
  if (!animation) return false;
  AnimationChanged = false;
  current_ = animation;
  Running = true;
  Loop = loop;
  const anime_settings_t& settings = animation.animation->animation->settings;
  const double fps = settings.fps;
  // 30 frames at 60 fps last 0.5 s. No frames, a zero fps or another unusable result becomes the
  // smallest positive normal double, since Step divides by Length.
  Length = std::max(double(settings.frame_count) / fps, std::numeric_limits<double>::min());
  if (!(Length > 0) || !std::isfinite(Length)) Length = std::numeric_limits<double>::min();
  if (startSeconds < Length) {
    Time = startSeconds;
  } else if (loop) {
    // 1.2 s into a 0.5 s loop starts at 0.2 s.
    Time = std::fmod(startSeconds, Length);
  } else {
    Time = Length;
    Running = false;
  }
  EndFrame = std::max(settings.frame_count, 1) - 1;
  // The clamp matters at Time = Length, where 60 * 0.5 gives frame 30 of a range that ends at 29.
  CurrentFrame = std::clamp(SaturatingInt(fps * Time), 0, EndFrame);

  // Part states, parents first.
  const std::vector<part_link_t>& links = animation.animation->links;
  // Maps a link to its place in parts_; -1 means not placed yet. Each pass adds the links whose
  // parent is already placed, so EvaluatePart can read a parent's finished results when it reaches
  // the child.
  std::vector<int32_t> stateOfLink(links.size(), -1);
  parts_.clear();
  parts_.reserve(links.size());
  size_t placed = 0;
  while (placed < links.size()) {
    size_t before = placed;
    for (size_t k = 0; k < links.size(); ++k) {
      if (stateOfLink[k] >= 0) continue;
      int32_t parent = links[k].parent;
      if (parent >= 0 && stateOfLink[size_t(parent)] < 0) continue;
      part_state_t state;
      state.part = links[k].part;
      state.animation = links[k].animation;
      state.parent = parent >= 0 ? stateOfLink[size_t(parent)] : -1;
      stateOfLink[k] = int32_t(parts_.size());
      parts_.push_back(state);
      ++placed;
    }
    if (placed == before) {
      // A parent chain that loops: the animation cannot play, but the game goes on.
      kestrin::log_line() << "articulated::CArticulated::SetAnimation"
                          << ": error: "
                          << "parts cannot be ordered parents first.";
      parts_.clear();
      drawList_.clear();
      current_ = {};
      Running = false;
      return false;
    }
  }
  drawList_.clear();
  NeedsEvaluation = true;
  return true;
}

void CArticulated::SetLastFrame() {
  Time = std::nextafter(Length, 0.0);
  CurrentFrame = EndFrame;
  Running = false;
}

// Evaluation depends on the whole frame number, so time passing within a frame costs nothing: at
// 30 fps, 0.034 s and 0.060 s are both frame 1.
void CArticulated::UpdateFrame() {
  const double fps = current_ ? current_.animation->animation->settings.fps : 0;
  int32_t frame = std::clamp(SaturatingInt(fps * Time), 0, EndFrame);
  if (frame != CurrentFrame) {
    CurrentFrame = frame;
    NeedsEvaluation = true;
  }
}

bool CArticulated::Step(double seconds) {
  Time += seconds;
  if (Time >= Length) {
    // Without a handler a one-shot simply rests on its last frame; a loop wraps and does not call
    // EndHandler.
    if (!Loop && !EndHandler) {
      SetLastFrame();
      NeedsEvaluation = true;
      return false;
    }
    // Time left over past the end: at 1.3 with a Length of 0.5, two whole rounds are taken off and
    // 0.3 remains. The clamp below catches rounding that lands just outside the range.
    double rest = Time - std::floor(Time / Length) * Length;
    rest = std::clamp(rest, 0.0, std::nextafter(Length, 0.0));
    if (!Loop) {
      SetLastFrame();
      NeedsEvaluation = true;
      // self keeps the player alive through the handler. The last frame is set before the call, so
      // an animation the handler starts is not overwritten afterwards; rest tells the handler how
      // far time has run past the end.
      Ptr self = weak_from_this().lock();
      EndHandler(self, rest);
      // Go on only when the handler started the player again and someone else still holds it.
      if (!(self && self.use_count() > 1 && Playing && Running)) return false;
    } else {
      Time = rest;
    }
  }
  UpdateFrame();
  return true;
}

void CArticulated::Update(double seconds) {
  if (AnimationChanged) SetAnimation(current_, 0, true);
  // Called even while the player is paused, since the tests for Playing and Running come after it.
  if (UpdateHandler) UpdateHandler(weak_from_this().lock(), seconds);
  if (!Playing || !Running) return;
  double e = Speed * seconds;
  // A zero, negative or NaN step is ignored, so a Speed of 0 freezes the animation.
  if (!(e > 0)) return;
  // Short steps let the handler be called several times within one long frame: 0.1 s becomes 1/15
  // and then 1/30 s. A false Step ends the loop and drops the remaining time; no member may be
  // touched after it, as the player may be gone by then.
  if (EndHandler && e > kLongestStep) {
    while (e > 0) {
      double s = std::min(e, kLongestStep);
      e -= s;
      if (!Step(s)) break;
    }
  } else {
    Step(e);
  }
}

// With an evaluation pending the vertices get the colour there; otherwise those on the draw list
// are recoloured at once, without a new evaluation.
void CArticulated::SetColor(uint32_t argb) {
  if (argb == color_) return;
  color_ = argb;
  if (!NeedsEvaluation) ApplyVertexColors();
}

void CArticulated::SetAlpha(float alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  if (!NeedsEvaluation) ApplyVertexColors();
}

int32_t CArticulated::EffectiveBlendMode(const part_state_t& state) const {
  // BlendRemap is indexed by modes 0 to 4; any other mode passes through unchanged.
  if (HasBlendRemap && state.blend_mode >= 0 && state.blend_mode < 5) return BlendRemap[size_t(state.blend_mode)];
  return state.blend_mode;
}

// ---- evaluation ----

void CArticulated::EvaluatePart(part_state_t& s) {
  // The parent's state must already hold this frame's results; the order made in SetAnimation sees
  // to that. parts_ does not grow during evaluation, so the pointer holds.
  const part_state_t* parent = s.parent >= 0 ? &parts_[size_t(s.parent)] : nullptr;
  // Defaults; the cell and its map stay from the last frame.
  s.position[0] = s.position[1] = s.position[2] = 0;
  s.rotation[0] = s.rotation[1] = s.rotation[2] = 0;
  s.scale[0] = s.scale[1] = 1;
  s.alpha = 1;
  s.priority = 0;
  s.flip_h = s.flip_v = false;
  // A part whose track gives no kTagHide key stays hidden, unless it takes over its parent's state
  // below.
  s.hide = true;
  s.has_color_blend = false;
  s.has_corner_offsets = false;
  s.pivot[0] = s.pivot[1] = 0;
  s.has_size[0] = s.has_size[1] = false;
  s.image_flip_h = s.image_flip_v = false;

  const int32_t frame = CurrentFrame;
  for (const attribute_t& attribute : s.animation->attributes) {
    if (attribute.keys.empty()) continue;
    const keyframe_t* left = FindLeftKey(attribute, frame);
    const keyframe_t* right = nullptr;
    // How far the frame lies between the two keys: with keys at 10 and 20, frame 13 gives 3 / 10 =
    // 0.3.
    float rate = 0;
    if (left) {
      right = FindRightKey(attribute, frame);
      if (right && left->interpolation != kInterpolationNone)
        // In 64 bits: key times from the file may lie the whole int range apart.
        rate = right->time > left->time ? float(double(int64_t(frame) - left->time) /
                                                double(int64_t(right->time) - left->time))
                                        : 1.0f;
    } else {
      left = &attribute.keys.front();
    }
    // At rate 0 the left value is used exactly as it stands, and the readers below take a null
    // right as the sign for that.
    if (rate == 0) right = nullptr;
    auto number = [&]() {
      float from = NumberOf(left->value);
      if (!right) return from;
      return Interpolate(left->interpolation, left->curve, rate, from, NumberOf(right->value), float(left->time),
                         float(right->time));
    };
    // Between two keys a switch is interpolated like a number and is on above 0.5.
    auto flag = [&]() { return right ? number() > 0.5f : SwitchOf(left->value); };

    switch (attribute.tag) {
      case kTagCell: {
        // States last from frame to frame, so a key applied before needs no new lookup. It is
        // noted even when it names no cell or an unknown one, and the previous cell then stays.
        if (left == s.applied_cell_key) break;
        const any::variant_t* nameValue = left->value.string() ? &left->value : Member(left->value, "name");
        const std::string* name = nameValue ? nameValue->string() : nullptr;
        s.applied_cell_key = left;
        if (!name) break;
        if (s.cell && *name == s.cell->name) break;
        const std::string upper = UpperName(*name);
        auto lookIn = [&](const cell_map_entry_t* map) {
          if (!map) return false;
          auto it = map->cells.find(upper);
          if (it == map->cells.end()) return false;
          s.cell_map = map;
          s.cell = it->second;
          return true;
        };
        // The key's map id names the pack's cell map: a cell of the same name
        // in another map is not this one. Without a usable id the maps are searched.
        const auto& maps = current_.pack->cell_maps;
        const any::variant_t* mapId = left->value.map() ? Member(left->value, "mapId") : nullptr;
        const std::string* idText = mapId ? mapId->string() : nullptr;
        char* end = nullptr;
        long id = idText ? std::strtol(idText->c_str(), &end, 10) : -1;
        if (idText && end != idText->c_str() && id >= 0 && size_t(id) < maps.size() && maps[size_t(id)]) {
          lookIn(maps[size_t(id)]);
          break;
        }
        if (!lookIn(s.cell_map))
          for (const cell_map_entry_t* map : maps)
            if (lookIn(map)) break;
        break;
      }
      case kTagPosX:
        s.position[0] = number();
        break;
      case kTagPosY:
        s.position[1] = -number();
        break;
      case kTagPosZ:
        s.position[2] = number();
        break;
      case kTagRotX:
      case kTagRotY:
      case kTagRotZ:
        // Degrees become radians, and the sign turns with the flipped y axis: 90 gives about
        // -1.571. The index relies on the three tags having consecutive values.
        s.rotation[attribute.tag - kTagRotX] = number() * -D3DX_PI / 180.0f;
        break;
      case kTagSclX:
        s.scale[0] = number();
        break;
      case kTagSclY:
        s.scale[1] = number();
        break;
      case kTagAlph:
        s.alpha = number();
        break;
      case kTagPrio:
        s.priority = number();
        break;
      case kTagFlpH:
        s.flip_h = flag();
        break;
      case kTagFlpV:
        s.flip_v = flag();
        break;
      case kTagHide:
        s.hide = flag();
        break;
      case kTagIflH:
        s.image_flip_h = flag();
        break;
      case kTagIflV:
        s.image_flip_v = flag();
        break;
      case kTagPvtX:
        s.pivot[0] = number();
        break;
      case kTagPvtY:
        s.pivot[1] = number();
        break;
      case kTagSizX:
      case kTagSizY:
        s.size[attribute.tag - kTagSizX] = number();
        // Tells a size of 0 set by a key from having no size key, which falls back to the cell's
        // size.
        s.has_size[attribute.tag - kTagSizX] = true;
        break;
      case kTagVcol: {
        color_blend_t from = ColorBlendOf(left->value);
        if (right) {
          color_blend_t to = ColorBlendOf(right->value);
          // The left key's target rules the result.
          if (!from.per_corner && to.per_corner) to.corners[0] = Strongest(to);
          // A whole colour stands in corners[0] alone, so it is copied to all four before the
          // corners are blended one by one.
          if (from.per_corner && !to.per_corner) to.corners.fill(to.corners[0]);
          for (size_t i = 0; i < 4; ++i) {
            auto& f = from.corners[i];
            const auto& t = to.corners[i];
            auto lerp = [&](float a, float b) {
              return Interpolate(left->interpolation, left->curve, rate, a, b, float(left->time), float(right->time));
            };
            f = {lerp(f.a, t.a), lerp(f.r, t.r), lerp(f.g, t.g), lerp(f.b, t.b), lerp(f.rate, t.rate)};
          }
        }
        s.color_blend = from;
        s.has_color_blend = true;
        break;
      }
      case kTagVert: {
        std::array<float, 8> from{}, to{};
        bool hasFrom = CornerOffsetsOf(left->value, from);
        bool hasTo = right && CornerOffsetsOf(right->value, to);
        if (!hasFrom && !hasTo) break;
        // A key without offsets borrows those of the other, so the shape holds still instead of
        // sliding to or from zero.
        if (!hasFrom) from = to;
        if (!hasTo) to = from;
        for (size_t i = 0; i < 8; ++i)
          s.corner_offsets[i] = right ? Interpolate(left->interpolation, left->curve, rate, from[i], to[i],
                                                    float(left->time), float(right->time))
                                      : from[i];
        s.has_corner_offsets =
            std::any_of(s.corner_offsets.begin(), s.corner_offsets.end(), [](float v) { return v != 0; });
        break;
      }
      default:
        break;
    }
  }

  const float w = s.has_size[0] ? s.size[0] : (s.cell ? s.cell->width : 0);
  const float h = s.has_size[1] ? s.size[1] : (s.cell ? s.cell->height : 0);

  D3DXMATRIX scale, rotation;
  D3DXMatrixScaling(&scale, s.scale[0], s.scale[1], 1);
  D3DXMatrixRotationYawPitchRoll(&rotation, s.rotation[1], s.rotation[0], s.rotation[2]);
  // Row vectors apply from left to right: scale, turn, move, then the parent's whole transform.
  // Children inherit this matrix, while flips, pivot and size go into quad and affect this part
  // alone.
  s.local = scale * rotation * Translation(s.position[0], s.position[1], s.position[2]);
  if (parent) s.local = s.local * parent->local;

  D3DXMATRIX quad;
  D3DXMatrixIdentity(&quad);
  // Mirrors the image about the middle of its own area, before the pivot shift: with w = 10 a
  // point at x = 2 goes to -3, 3 and then 8.
  if (s.image_flip_h) quad = quad * Translation(-w / 2, 0, 0) * Mirror(true, false) * Translation(w / 2, 0, 0);
  if (s.image_flip_v) quad = quad * Translation(0, -h / 2, 0) * Mirror(false, true) * Translation(0, h / 2, 0);
  const float cellPivotX = s.cell ? s.cell->pivot_x : 0, cellPivotY = s.cell ? s.cell->pivot_y : 0;
  // Puts the pivot at the origin. With both pivots 0 the quad is centred; at w = 40 a total x
  // pivot of 0.5 shifts it by -40, so its right edge lies on the origin. For y, a total of 0.5
  // gives a shift of 0 and puts the top edge there.
  quad = quad * Translation(-w * (s.pivot[0] + cellPivotX + 0.5f), -h * (0.5f - cellPivotY - s.pivot[1]), 0);
  // Coming after the shift, these flips mirror about the pivot, not about the image's middle.
  if (s.flip_h) quad = quad * Mirror(true, false);
  if (s.flip_v) quad = quad * Mirror(false, true);
  s.quad = quad * s.local;

  if (s.part) {
    // The parent's table is already resolved, so a run of inheriting parts ends at the nearest
    // ancestor that uses its own.
    s.inherit_rates = (s.part->inherit_type == kInheritSelf || !parent) ? &s.part->inherit_rates
                                                                         : parent->inherit_rates;
    s.blend_mode = ModeOfBlendType(s.part->alpha_blend_type);
  } else {
    s.inherit_rates = parent ? parent->inherit_rates : nullptr;
    s.blend_mode = kModeNone;
  }
  // Alpha multiplies down the chain: 0.5 under 0.5 gives 0.25.
  s.final_alpha = s.alpha * (parent ? parent->final_alpha : 1.0f);
  if (parent && s.inherit_rates && (*s.inherit_rates)[kTagHide] > 0.5f) s.hide = parent->hide;

  // This exit comes after everything a child reads (matrix, alpha, hide, rates), so a part that is
  // not drawn itself can still carry visible children. It also leaves the part off the draw list.
  if (!s.part || !s.part->show || !s.cell_map || s.hide) return;

  ApplyVertexColors(s);

  const cell_map_entry_t& map = *s.cell_map;
  const float cx = s.cell ? s.cell->x : 0, cy = s.cell ? s.cell->y : 0;
  const float cw = s.cell ? s.cell->width : 0, ch = s.cell ? s.cell->height : 0;
  const float u0 = cx * map.uv_scale_x, u1 = (cx + cw) * map.uv_scale_x;
  const float v0 = cy * map.uv_scale_y, v1 = (cy + ch) * map.uv_scale_y;
  // A rotated cell lies a quarter turn round in the texture: the quad's top edge, from left to
  // right, reads the cell's left edge from bottom to top.
  const bool rotated = s.cell && s.cell->rotated;
  const float uv[4][2] = {{u0, rotated ? v1 : v0}, {rotated ? u0 : u1, rotated ? v0 : v0},
                          {rotated ? u1 : u0, v1}, {u1, rotated ? v0 : v1}};
  for (int i = 0; i < 4; ++i) {
    s.vertices[i].u = uv[i][0];
    s.vertices[i].v = uv[i][1];
  }
  s.vertices[4].u = (u0 + u1) / 2;
  s.vertices[4].v = (v0 + v1) / 2;

  D3DXVECTOR3 corners[4] = {{0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}};
  s.corners = s.has_corner_offsets;
  if (s.corners)
    for (int i = 0; i < 4; ++i) {
      corners[i].x += s.corner_offsets[size_t(i * 2)];
      corners[i].y += s.corner_offsets[size_t(i * 2 + 1)];
    }
  for (int i = 0; i < 4; ++i) s.positions[i] = corners[i];
  if (s.corners) {
    // Moved corners have no plain middle, so the centre of the sphere around them is used; if that
    // fails, the undistorted middle serves.
    D3DXVECTOR3 centre(w / 2, h / 2, 0);
    float radius = 0;
    if (FAILED(D3DXComputeBoundingSphere(corners, 4, sizeof(D3DXVECTOR3), &centre, &radius)))
      centre = D3DXVECTOR3(w / 2, h / 2, 0);
    s.positions[4] = centre;
  } else {
    s.positions[4] = D3DXVECTOR3(w / 2, h / 2, 0);
  }
  // From here the positions are in the animation's own space; TransformToScreen reads them again
  // whenever the root matrix changes.
  for (auto& p : s.positions) D3DXVec3TransformCoord(&p, &p, &s.quad);
  drawList_.push_back(size_t(&s - parts_.data()));
}

void CArticulated::ApplyVertexColors(part_state_t& s) {
  const float factor = s.final_alpha * alpha_;
  if (s.has_color_blend) {
    if (s.color_blend.per_corner) {
      for (int i = 0; i < 4; ++i) s.vertices[i].color = BlendedColor(s.color_blend.corners[size_t(i)], color_, factor);
      // The centre takes the average of the corners.
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) sum[c] += (s.vertices[i].color >> (c * 8)) & 0xFF;
      // Whole division cuts the fraction: alphas 255, 255, 0 and 0 give 127.
      s.vertices[4].color = (sum[3] / 4 << 24) | (sum[2] / 4 << 16) | (sum[1] / 4 << 8) | (sum[0] / 4);
    } else {
      uint32_t c = BlendedColor(s.color_blend.corners[0], color_, factor);
      for (auto& v : s.vertices) v.color = c;
    }
    return;
  }
  uint32_t c = color_;
  // Adding 0.5 rounds to nearest: alpha 255 at factor 0.5 becomes 128. Factor 1 leaves the colour
  // untouched.
  if (factor != 1.0f) c = (c & 0x00FFFFFF) | (ClampChannel(float(c >> 24) * factor + 0.5f) << 24);
  for (auto& v : s.vertices) v.color = c;
}

void CArticulated::ApplyVertexColors() {
  for (size_t i : drawList_) ApplyVertexColors(parts_[i]);
}

void CArticulated::EvaluateIfNeeded() {
  // With nothing pending this returns before TransformToScreen, so a change of the root alone
  // needs its own call to that.
  if (!NeedsEvaluation || !current_) return;
  NeedsEvaluation = false;
  drawList_.clear();
  for (part_state_t& s : parts_) EvaluatePart(s);
  if (drawList_.size() >= 2) {
    const animation_t& anim = *current_.animation->animation;
    const int32_t sortMode = anim.override_settings ? anim.settings.sort_mode : current_.pack->pack->settings.sort_mode;
    // Sorting by z reuses priority, overwriting it with the z translation of the quad's matrix.
    if (sortMode == kSortZ)
      for (size_t i : drawList_) parts_[i].priority = parts_[i].quad(3, 2);
    // Lower values come first, and the stable sort leaves equal ones in part order. Other modes
    // keep part order throughout.
    if (sortMode == kSortPrio || sortMode == kSortZ)
      std::stable_sort(drawList_.begin(), drawList_.end(),
                       [&](size_t a, size_t b) { return parts_[a].priority < parts_[b].priority; });
  }
  if (!drawList_.empty()) NeedsScreenTransform = true;
  TransformToScreen();
}

void CArticulated::BuildRootMatrix() {
  D3DXMATRIX scale, rotation;
  D3DXMatrixScaling(&scale, ScaleX, ScaleY, 1);
  D3DXMatrixRotationZ(&rotation, Rotation);
  // The mirror acts after the rotation, so a single flip also reverses the visible turn, and
  // before the move, so the screen position stays put.
  RootMatrix = scale * rotation * Mirror(FlipX, FlipY) * Translation(ScreenX, ScreenY, Depth);
  RootDirty = false;
  NeedsScreenTransform = true;
}

void CArticulated::TransformToScreen() {
  // The matrix is rebuilt just when RootDirty is set, so a change to scale, rotation, flips or
  // position must raise it.
  if (RootDirty) BuildRootMatrix();
  if (!NeedsScreenTransform) return;
  NeedsScreenTransform = false;
  for (size_t i : drawList_) {
    part_state_t& s = parts_[i];
    for (int k = 0; k < 5; ++k) {
      D3DXVECTOR3 p;
      // Starts from the stored positions instead of the last screen points, so repeated calls do
      // not add up.
      D3DXVec3TransformCoord(&p, &s.positions[k], &RootMatrix);
      screen_vertex_t& v = s.vertices[k];
      v.x = p.x;
      v.y = p.y;
      v.rhw = 1;
      if (Use3D) {
        // The depth where the screen point's line meets the root plane.
        D3DXVECTOR3 a(p.x, p.y, 0), b(p.x, p.y, 1), hit;
        v.z = D3DXPlaneIntersectLine(&hit, &RootPlane, &a, &b) ? hit.z : Depth;
      } else {
        v.z = Depth;
      }
    }
  }
}

}  // namespace articulated
