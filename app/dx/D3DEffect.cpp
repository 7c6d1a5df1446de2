/*
 * Loads effects from shader files and keeps track of the one that is between its begin and its
 * end. CreateEffect puts a new effect in the shared effect list and loads it there; FindEffect
 * walks the same list by path. Begin, End and DropDeviceObjects share one active-effect pointer,
 * changed under the D3D lock, so at most one effect counts as begun. A Begin that finds an effect
 * still active logs it and ends it first.
 */
#include "app/dx/D3DEffect.h"

#include "app/dx/D3DApplication.h"
#include "foundation/CharLower.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/Files.h"

namespace {

D3DEffect* g_activeEffect = nullptr;

std::string FileNamePart(const std::string& path) {
  size_t separator = win32::FindLastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

D3DEffect* GetActiveEffect() { return g_activeEffect; }

D3DEffect::~D3DEffect() { DropDeviceObjects(); }

// Path and Name survive; only the device object goes. The active pointer has to be cleared here,
// or after the destructor the next Begin would follow it to a destroyed effect.
void D3DEffect::DropDeviceObjects() {
  std::lock_guard lock(D3DLock());
  if (g_activeEffect == this) {
    LogPrintf("%s: %s", "D3DEffect::destructor", NameOrNone());
    g_activeEffect = nullptr;
    if (Effect) Effect->End();
  }
  Effect.reset();
}

HRESULT D3DEffect::SetName(const char* name) {
  Name = name ? name : "";
  return S_OK;
}

HRESULT D3DEffect::Load(const char* path) {
  Effect.reset();
  uint32_t size = 0;
  FileBuffer file = LoadFile(path, &size);
  if (!file) return E_OUTOFMEMORY;  // the loader has logged the missing file
  std::shared_ptr<IDirect3DDevice9> device = D3dapp ? D3dapp->Device : nullptr;
  std::string errors;
  HRESULT hr = D3DXCreateEffect(device, file.data(), size, nullptr, nullptr,
                                D3DXFX_NOT_CLONEABLE | D3DXSHADER_SKIPVALIDATION, nullptr, &Effect, &errors);
  if (FAILED(hr)) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
    if (!errors.empty()) LogLine("%s", errors.c_str());
    LogPrintf("%s: %s \"%s\"", "D3DEffect::Load", DXGetErrorString(hr), LoggedPath(path, "(NULL)"));
    return hr;
  }
  Path = path;
  // A name set beforehand is kept; otherwise "fx\blur.fx" is listed as "blur.fx".
  if (Name.empty()) Name = FileNamePart(Path);
  return hr;
}

HRESULT D3DEffect::Begin() {
  std::lock_guard lock(D3DLock());
  if (g_activeEffect) {
    D3DEffect* forgotten = g_activeEffect;
    LogPrintf("%s: %s", "D3DEffect::Begin", forgotten->NameOrNone());
    g_activeEffect = nullptr;
    if (forgotten->Effect) forgotten->Effect->End();
  }
  // An effect that failed to load has nothing to begin.
  if (!Effect) return E_FAIL;
  g_activeEffect = this;
  return Effect->Begin(nullptr, 0);
}

HRESULT D3DEffect::End() {
  std::lock_guard lock(D3DLock());
  if (g_activeEffect == this) g_activeEffect = nullptr;
  return Effect ? Effect->End() : E_FAIL;
}

void D3DEffect::OnLostDevice() {
  if (Effect) Effect->OnLostDevice();
}

void D3DEffect::OnResetDevice() {
  if (Effect) Effect->OnResetDevice();
}

HRESULT CreateEffect(D3DEffect** out, const char* path) {
  if (!out) return E_POINTER;
  *out = nullptr;
  D3DEffect* effect = D3DEffectList().Create<D3DEffect>();
  HRESULT hr = effect->Load(path);
  if (FAILED(hr)) {
    effect->Release();
    return hr;
  }
  *out = effect;
  return hr;
}

D3DEffect* FindEffect(const char* path) {
  if (!path) return nullptr;
  std::string key = LowerMultiByte(path);
  D3DEffect* found = nullptr;
  D3DEffectList().ForEach([&](D3DResettable& r) {
    // The cast holds only while everything put in the effect list is a D3DEffect.
    auto& effect = static_cast<D3DEffect&>(r);
    // Load sets Path only on success, so an effect that has not loaded yet is passed over.
    if (effect.Path.empty() || LowerMultiByte(effect.Path) != key) return true;
    found = &effect;
    return false;
  });
  return found;
}
