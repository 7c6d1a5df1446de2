/*
 * Turns a file name into a device texture on first use. load() builds a key from the lower-cased
 * name and fixed parameters, asks the shared cache, and calls LoadTexture only on a miss. Names
 * that differ only in ASCII letter case therefore lead to the same cache key.
 */
#include "engine/FileTexture.h"

#include "app/dx/D3DTexture.h"
#include "platform/win32/CodePage.h"

namespace kestrin::graphic {

namespace file_texture_detail {

size_t key_hash_t::operator()(const key_t& key) const {
  uint32_t hash = 0x811c9dc5u;
  for (unsigned char c : key.name) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Plain exclusive-or means that swapping two parameter values gives the same hash; the key's
  // equality still tells them apart.
  hash ^= key.flags;
  hash ^= key.usage;
  hash ^= key.format;
  hash ^= key.pool;
  hash ^= key.filter;
  hash ^= key.color_key;
  return hash;
}

}  // namespace file_texture_detail

namespace {
// Built at program start and registered as collectable.
texture_cache_t g_textureCache;
}  // namespace

texture_cache_t& texture_cache() { return g_textureCache; }

std::string lower_mb(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // In CP932 the bytes 0x83 0x41 are one character, although 0x41 alone is 'A'.
    if (win32::IsDBCSLeadByte(c)) {
      ++i;  // the trail byte may look like a letter
      continue;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void file_texture_t::load() {
  std::lock_guard lock(lock_);
  // Checked under the lock, so a second thread waits for a running load and then finds its
  // outcome.
  if (state_ != kNotTried) return;
  file_texture_detail::key_t key{lower_mb(name_), 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 1, 0};
  std::shared_ptr<D3DTexture> texture = texture_cache().find(key);
  if (!texture) {
    D3DTexture* loaded = nullptr;
    HRESULT hr = LoadTexture(key.name.c_str(), &loaded, key.flags, key.usage, D3DFORMAT(key.format),
                             D3DPOOL(key.pool), key.filter, key.color_key);
    if (FAILED(hr) || !loaded) {
      state_ = kFailed;
      return;
    }
    // The wrapper's own reference goes when the last holder lets go.
    texture = std::shared_ptr<D3DTexture>(loaded, [](D3DTexture* t) { t->Release(); });
    texture_cache().insert(key, texture, cache_stamp_now());
  }
  // Holding this reference keeps the texture alive even after the cache drops its entry.
  texture_ = texture;
  device_texture_ = texture_->Texture2D();
  if (!device_texture_) {
    texture_.reset();
    state_ = kFailed;
  } else {
    state_ = kLoaded;
  }
}

}  // namespace kestrin::graphic
