#pragma once
// Texture handles for the engine: a file texture loads its image on first
// use through the process-wide texture cache (capacity 2), keyed by the
// lower-cased path and the load parameters.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/SharedCaches.h"
#include "platform/d3d9/Resources.h"

class D3DTexture;

namespace kestrin::graphic {

namespace file_texture_detail {

/// A texture cache key: file name and the six load parameters of `LoadTexture`.
struct key_t {
  std::string name;
  uint32_t flags = 0, usage = 0, format = 0, pool = 0, filter = 0, color_key = 0;
  bool operator==(const key_t& other) const = default;
};

/// FNV-1a of the name's bytes, combined by exclusive-or with the six parameters.
struct key_hash_t {
  size_t operator()(const key_t& key) const;
};

}  // namespace file_texture_detail

/// The texture cache's type.
using texture_cache_t =
    shared_caches_t<file_texture_detail::key_t, D3DTexture, 2, file_texture_detail::key_hash_t>;
/// The process-wide texture cache.
texture_cache_t& texture_cache();

/// Lower-cases the single-byte letters of a CP932 text (trail bytes are left alone).
std::string lower_mb(const std::string& text);

/// A texture handle.
class texture_t {
 public:
  virtual ~texture_t() = default;
  /// Makes the texture usable.
  virtual void load() = 0;
};

/// A texture loaded from a file on first use.
class file_texture_t : public texture_t {
 public:
  /// Not tried yet, loaded, failed.
  static constexpr int32_t kNotTried = 0, kLoaded = 1, kFailed = -1;

  explicit file_texture_t(std::string path) : name_(std::move(path)) {}
  /// Loads through the cache once; a failed texture is never tried again.
  void load() override;
  /// 0 not tried, 1 loaded, −1 failed.
  int32_t state() const { return state_; }
  /// The path given at construction.
  const std::string& name() const { return name_; }
  /// The cached texture wrapper, or null.
  const std::shared_ptr<D3DTexture>& texture() const { return texture_; }
  /// The device texture (valid when the state is 1).
  const std::shared_ptr<IDirect3DTexture9>& device_texture() const { return device_texture_; }

 private:
  std::string name_;
  int32_t state_ = kNotTried;
  std::shared_ptr<D3DTexture> texture_;
  std::shared_ptr<IDirect3DTexture9> device_texture_;
  std::recursive_mutex lock_;
};

}  // namespace kestrin::graphic
