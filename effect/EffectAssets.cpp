/*
 * Turns asset names into sound paths, textures and props. A name is normalised, refused if it
 * could leave its folder, and mapped to a path by kind; textures and props are then loaded with
 * the global TextureReduction changed for that load alone. EffectTexture counts references to
 * textures, while props are shared by name through weak pointers. A missing file is logged once
 * per kind and name until ResetMissingAssetLog, and the caller gets false or an empty path.
 */
#include "effect/EffectAssets.h"

#include <map>
#include <set>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DObject.h"
#include "app/dx/D3DTexture.h"
#include "effect/EffectServices.h"
#include "foundation/CharLower.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "platform/d3dx9/D3DXImage.h"

// ---- the texture reference ----

EffectTexture::EffectTexture(const EffectTexture& other) : texture_(other.texture_) {
  if (texture_) texture_->AddRef();
}
EffectTexture& EffectTexture::operator=(const EffectTexture& other) {
  if (this != &other) {
    // reset takes over a reference without adding one, so the copy has to add its own first.
    if (other.texture_) other.texture_->AddRef();
    reset(other.texture_);
  }
  return *this;
}
EffectTexture& EffectTexture::operator=(EffectTexture&& other) noexcept {
  if (this != &other) {
    reset(other.texture_);
    // The reference moved without a change of count; left in place, the pointer would be released
    // twice.
    other.texture_ = nullptr;
  }
  return *this;
}
void EffectTexture::reset(D3DTexture* texture) {
  // The caller's reference passes to this holder. The old texture is released last, when the
  // member already points to the new one.
  D3DTexture* old = texture_;
  texture_ = texture;
  if (old) old->Release();
}
std::shared_ptr<IDirect3DBaseTexture9> EffectTexture::Device() const {
  return texture_ ? texture_->texture_ : nullptr;
}
// The used part, not the file's image size: a reduced load keeps the file's
// size as its image size, and 0..1 must still span what was loaded.
float EffectTexture::UScale() const {
  // A texture 256 wide with 200 used gives 0.78; missing or zero sizes fall back to the full
  // range.
  if (!texture_ || texture_->TextureWidth == 0 || texture_->UsedWidth == 0) return 1.0f;
  return float(texture_->UsedWidth) / float(texture_->TextureWidth);
}
float EffectTexture::VScale() const {
  if (!texture_ || texture_->TextureHeight == 0 || texture_->UsedHeight == 0) return 1.0f;
  return float(texture_->UsedHeight) / float(texture_->TextureHeight);
}

// ---- names to paths ----

namespace {

std::set<std::string>& LoggedMissing() {
  static std::set<std::string> names;
  return names;
}

void LogMissingOnce(const char* what, const std::string& name) {
  // insert reports true only for a new key. The lowered name makes spellings that differ in case
  // count as one, and the prefix keeps kinds apart.
  if (LoggedMissing().insert(std::string(what) + ":" + LowerMultiByte(name)).second)
    LogPrintf("%s not found: %s", what, name.c_str());
}

/// Normalised relative name, or false when it would leave the folder.
bool CleanName(const std::string& name, std::string* out, bool* rooted) {
  std::string s = name;
  // Both slashes count as separators, and empty or "." parts drop out: "/fx//a/./b" becomes fx, a
  // and b joined by single backslashes, with rooted set.
  for (char& c : s)
    if (c == '/') c = '\\';
  *rooted = !s.empty() && s[0] == '\\';
  // A drive letter would bypass the folder, and so would a ".." part, which is refused below
  // wherever it stands.
  if (s.size() >= 2 && s[1] == ':') return false;
  std::string result;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\\', start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '\\';
      result += part;
    }
    start = end + 1;
  }
  // Names such as "", "/" and "." have no part left and are refused.
  if (result.empty()) return false;
  *out = result;
  return true;
}

}  // namespace

std::string ResolveEffectAssetPath(FileKind kind, const std::string& name) {
  std::string clean;
  bool rooted = false;
  if (!CleanName(name, &clean, &rooted)) {
    LogPrintf("effect asset name refused: %s", name.c_str());
    return {};
  }
  // The kind's pattern takes the name as its one argument.
  return rooted ? GetFilePath(file_kind::kRoot, clean.c_str()) : GetFilePath(kind, clean.c_str());
}

std::string ResolveEffectSound(const std::string& name) {
  std::string path = ResolveEffectAssetPath(file_kind::kSound, name);
  if (path.empty()) return {};
  // Existence is asked of the audio service, not of FindFile as for textures and props.
  if (!GetEffectAudio().Exists(path)) {
    LogMissingOnce("effect sound", name);
    return {};
  }
  return path;
}

// ---- textures ----

D3DFORMAT MapTextureFormat(D3DFORMAT f, D3DFORMAT back) {
  switch (back) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      switch (f) {
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_A8P8:
        case D3DFMT_P8:
          return D3DFMT_A8R8G8B8;
        default:
          return f;
      }
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      // A 16-bit back buffer gets 16-bit textures: formats with alpha keep four bits of it, those
      // without go to R5G6B5. Formats not listed, such as the compressed ones, pass through
      // unchanged.
      switch (f) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8B8G8R8:
          return D3DFMT_R5G6B5;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A2B10G10R10:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A2R10G10B10:
        case D3DFMT_A16B16G16R16:
        case D3DFMT_A8P8:
          return D3DFMT_A4R4G4B4;
        case D3DFMT_P8:
          return D3DFMT_A1R5G5B5;
        default:
          return f;
      }
    default:
      return (f == D3DFMT_A8P8 || f == D3DFMT_P8) ? D3DFMT_A8R8G8B8 : f;
  }
}

D3DFORMAT ChooseTextureFormat(const std::string& path) {
  D3DXIMAGE_INFO info;
  uint32_t size = 0;
  // The first 2048 bytes are usually enough to read the image header; the whole file is loaded
  // only when they aren't.
  FileBuffer head = LoadFile(path.c_str(), &size, 2048);
  bool ok = head && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(head.data(), size, &info)) &&
            info.Format != D3DFMT_UNKNOWN;
  if (!ok) {
    FileBuffer whole = LoadFile(path.c_str(), &size);
    if (!whole || FAILED(D3DXGetImageInfoFromFileInMemory(whole.data(), size, &info))) return D3DFMT_UNKNOWN;
  }
  D3DFORMAT back = D3dapp ? D3dapp->PresentParameters.BackBufferFormat : D3DFMT_UNKNOWN;
  return MapTextureFormat(info.Format, back);
}

namespace {

bool LoadReduced(EffectTexture& out, const std::string& name, uint32_t exponent, bool chooseFormat, bool reuse) {
  // Emptied first, so a failed load never leaves the earlier texture in place.
  out.reset();
  std::string path = ResolveEffectAssetPath(file_kind::kEffectBitmap, name);
  if (path.empty()) return false;
  if (reuse) {
    if (D3DTexture* found = FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN, 1)) {
      // A found texture belongs to its other holders as well, so it needs a reference of its own;
      // a freshly loaded one goes into reset without AddRef.
      found->AddRef();
      out.reset(found);
      return true;
    }
  }
  if (!FindFile(path.c_str())) {
    LogMissingOnce("effect texture", name);
    return false;
  }
  D3DFORMAT format = chooseFormat ? ChooseTextureFormat(path) : D3DFMT_UNKNOWN;
  uint32_t saved = TextureReduction;
  // The divisor is a power of two capped at 256: exponent 3 gives 8, and 12 gives 256. The global
  // is put back before the result is checked, so a failure can't leave it changed.
  TextureReduction = 1u << (exponent > 8 ? 8 : exponent);
  D3DTexture* texture = nullptr;
  HRESULT hr = LoadTexture(path.c_str(), &texture, 0, 0, format, D3DPOOL_MANAGED, 1, 0);
  TextureReduction = saved;
  if (FAILED(hr) || !texture) {
    LogMissingOnce("effect texture", name);
    return false;
  }
  out.reset(texture);
  return true;
}

}  // namespace

bool LoadEffectTexture(EffectTexture& out, const std::string& name) {
  return LoadReduced(out, name, GetEffectSettings().fieldReduce, false, true);
}

bool LoadEffectTextureAuto(EffectTexture& out, const std::string& name) {
  // Unlike LoadEffectTexture, this picks a format to suit the back buffer and doesn't look for a
  // texture already loaded.
  return LoadReduced(out, name, GetEffectSettings().charReduce, true, false);
}

// ---- props ----

bool LoadEffectProp(std::shared_ptr<D3DObject>& out, const std::string& path, const char* name) {
  // Weak pointers let a prop go with its last user; an expired entry is loaded again and replaced.
  // The key is the name alone, so one name must not stand for two paths. A null name skips
  // sharing.
  static std::map<std::string, std::weak_ptr<D3DObject>> named;
  out.reset();
  if (name) {
    auto it = named.find(LowerMultiByte(name));
    if (it != named.end() && (out = it->second.lock())) return true;
  }
  std::string file = ResolveEffectAssetPath(file_kind::kObjectMesh, path);
  if (file.empty()) return false;
  // A prop not found among the object meshes is looked for among the enemy meshes.
  if (!FindFile(file.c_str())) file = ResolveEffectAssetPath(file_kind::kEnemyMesh, path);
  if (!FindFile(file.c_str())) {
    LogMissingOnce("effect prop", path);
    return false;
  }
  uint32_t saved = TextureReduction;
  TextureReduction = 1u << (GetEffectSettings().fieldReduce > 8 ? 8 : GetEffectSettings().fieldReduce);
  HRESULT hr = D3DObject::Load(&out, file.c_str());
  TextureReduction = saved;
  if (FAILED(hr) || !out) {
    out.reset();
    return false;
  }
  if (name) named[LowerMultiByte(name)] = out;
  return true;
}

// ---- the holder ----

bool CEffectResources::AddTexture(const std::string& name) {
  EffectTexture texture;
  if (!LoadReduced(texture, name, GetEffectSettings().fieldReduce, true, true)) return false;
  // The list grows only on success, so a caller that uses positions in it must check the result of
  // each call.
  textures_.push_back(std::move(texture));
  return true;
}

// Gives up only this holder's references; a texture or prop used elsewhere stays loaded.
void CEffectResources::Release() {
  textures_.clear();
  objects_.clear();
}

void ResetMissingAssetLog() { LoggedMissing().clear(); }
