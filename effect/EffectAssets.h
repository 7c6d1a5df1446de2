#pragma once
// Effect textures, props and sounds found by name under their asset
// folders, the shared texture reference billboards and models hold, and the
// resource holder effect classes keep their loads alive with.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileKind.h"
#include "platform/d3d9/Device.h"

class D3DTexture;
class D3DObject;

/// A counted reference to a program texture (copying adds a reference).
class EffectTexture {
 public:
  EffectTexture() = default;
  /// Takes over one reference the caller holds.
  explicit EffectTexture(D3DTexture* texture) : texture_(texture) {}
  EffectTexture(const EffectTexture& other);
  EffectTexture& operator=(const EffectTexture& other);
  EffectTexture(EffectTexture&& other) noexcept : texture_(other.texture_) { other.texture_ = nullptr; }
  EffectTexture& operator=(EffectTexture&& other) noexcept;
  ~EffectTexture() { reset(); }
  void reset(D3DTexture* texture = nullptr);
  D3DTexture* get() const { return texture_; }
  explicit operator bool() const { return texture_ != nullptr; }
  bool operator==(const EffectTexture& o) const { return texture_ == o.texture_; }
  /// The Direct3D texture, or null.
  std::shared_ptr<IDirect3DBaseTexture9> Device() const;
  /// Image width over surface width, and the same for heights (1 without a texture).
  float UScale() const;
  float VScale() const;

 private:
  D3DTexture* texture_ = nullptr;
};

/// The path of an asset name under a kind's folder. Names from scripts and
/// data stay inside the data folders: a leading backslash means the program
/// folder's root, separators are normalised, and drive letters, absolute
/// roots and ".." are refused with a log line (empty answer).
std::string ResolveEffectAssetPath(FileKind kind, const std::string& name);
/// The sound file of a name (".ogg", else ".wav"); empty when missing
/// (logged once per name) or refused.
std::string ResolveEffectSound(const std::string& name);

/// The effect texture "bmp\effect\<name>" reduced by "FieldReduce"; a
/// missing one is logged once per name and answers false.
bool LoadEffectTexture(EffectTexture& out, const std::string& name);
/// The same, reduced by "CharReduce" in the format `ChooseTextureFormat` picks.
bool LoadEffectTextureAuto(EffectTexture& out, const std::string& name);
/// The texture format for an image file given the back buffer's format.
D3DFORMAT ChooseTextureFormat(const std::string& path);
/// Maps an image format by a back-buffer format (the rule of `ChooseTextureFormat`).
D3DFORMAT MapTextureFormat(D3DFORMAT image, D3DFORMAT backBuffer);
/// A prop "mesh\obj\<path>", else "mesh\enemy\<path>"; shared by name when one is given.
bool LoadEffectProp(std::shared_ptr<D3DObject>& out, const std::string& path, const char* name);

/// Keeps an effect's textures and props loaded while it lives.
class CEffectResources {
 public:
  /// Loads a texture like `LoadEffectTexture` (format by `ChooseTextureFormat`) and keeps it.
  bool AddTexture(const std::string& name);
  /// Keeps a prop.
  void AddObject(std::shared_ptr<D3DObject> object) { objects_.push_back(std::move(object)); }
  /// Drops every reference.
  void Release();
  std::vector<EffectTexture> textures_;
  std::vector<std::shared_ptr<D3DObject>> objects_;
};

/// Forgets which missing names were already logged (tests, new scenes).
void ResetMissingAssetLog();
