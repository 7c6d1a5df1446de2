#pragma once
// An effect loaded from a shader file, in the effect list so that a device
// reset reaches it, shared by path; and the one effect between its begin and
// its end, so that a forgotten end is repaired and logged.

#include <memory>
#include <string>

#include "app/dx/D3DResourceList.h"
#include "platform/d3dx9/D3DXEffect.h"

/// An effect in the effect list.
class D3DEffect : public D3DResettable {
 public:
  ~D3DEffect() override;

  /// Replaces the name by a copy ("(no name)" in log lines when empty).
  HRESULT SetName(const char* name);
  /// Loads the effect file at the path (compiled or source form alike).
  HRESULT Load(const char* path);
  /// Makes this the active effect (ending a forgotten one first) and begins it.
  HRESULT Begin();
  /// Ends the effect (the owner ends its pass first) and clears the active effect when it is this one.
  HRESULT End();
  /// Before the device reset.
  void OnLostDevice() override;
  /// After the device reset.
  void OnResetDevice() override;
  /// The device's end (and the destructor): an effect still active is ended, with a line.
  void DropDeviceObjects() override;

  /// The path the effect was loaded from (the key of `FindEffect`).
  std::string Path;
  std::string Name;
  /// The effect itself: parameters, techniques and passes.
  std::shared_ptr<ID3DXEffect> Effect;

 private:
  const char* NameOrNone() const { return Name.empty() ? "(no name)" : Name.c_str(); }
};

/// A new effect from a shader file; null output on failure.
HRESULT CreateEffect(D3DEffect** out, const char* path);
/// The first effect loaded from this path (any letter case), without a new reference; or null.
D3DEffect* FindEffect(const char* path);
/// The effect that was begun and not yet ended, or null.
D3DEffect* GetActiveEffect();
