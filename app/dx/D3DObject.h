#pragma once
// A model loaded from an X file: a frame tree with mesh containers, a base
// transform from the file, an animation controller whose sets carry the
// file's animation events as callback keys, drawn frame by frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dx/D3DMesh.h"
#include "platform/d3dx9/D3DXAnimation.h"

class DSSound;
class D3DObject;

/// A frame of an object (the program's D3DXFRAME).
struct D3DFrame {
  std::string Name;
  D3DXMATRIX TransformationMatrix = kIdentityMatrix;
  std::shared_ptr<D3DMesh> MeshContainer;
  std::shared_ptr<D3DFrame> Sibling;
  std::shared_ptr<D3DFrame> FirstChild;
  D3DXMATRIX CombinedTransformationMatrix = kIdentityMatrix;
};

/// One key of an event block: time in source ticks, kind (0 = sound effect), value and the loaded sound.
struct D3DObjectEventKey {
  uint32_t time = 0;
  uint32_t kind = 0;
  uint32_t value = 0;
  std::shared_ptr<DSSound> sound;  ///< kind 0: the sound "se%03d", or null
};

/// The events of one animation set.
struct D3DObjectEventBlock {
  uint32_t stop = 0;  ///< 1 = stop at the end of the set
  std::vector<D3DObjectEventKey> keys;
};

/// Receives an object's callback keys (the program's D3DObjectHandler).
class D3DObjectHandler : public ID3DXAnimationCallbackHandler {
 public:
  explicit D3DObjectHandler(D3DObject* object) : object_(object) {}
  /// Forwards to `D3DObject::HandleEvent`.
  HRESULT HandleCallback(uint32_t track, void* data) override;

 private:
  D3DObject* object_;
};

/// The owner's event function: object, set name, key data (a `D3DObjectEventKey*`, null for the end key), user value.
using D3DObjectEventFunction = std::function<void(D3DObject*, const char*, const D3DObjectEventKey*, void*)>;

/// An X-file model.
class D3DObject {
 public:
  /// Flag bits.
  static constexpr uint32_t kRebuildWorld = 0x1, kApplyAnimation = 0x2, kUpdateFrames = 0x4,
                            kEventKeys = 0x1000000, kStopBitsMask = 0xF0000000u, kStopAtEnd = 0x10000000u;
  /// The flags of a new object.
  static constexpr uint32_t kStartFlags = 0x6;
  /// Degrees to radians as the file's transform uses it.
  static constexpr float kDegreesToRadians = 0.017453292f;
  /// The animation step.
  static constexpr double kAnimationStep = 1.0 / 30.0;
  /// The most steps one advance walks (one minute); longer times go on in one move.
  static constexpr long long kMaxAnimationSteps = 30 * 60;

  D3DObject();
  ~D3DObject();
  D3DObject(const D3DObject&) = delete;
  D3DObject& operator=(const D3DObject&) = delete;

  /// Loads a new object; on failure logs, and the output is null.
  static HRESULT Load(std::shared_ptr<D3DObject>* out, const char* path);
  /// Loads this object from a file.
  HRESULT LoadObject(const char* path);
  /// The first listed object with that name (any case), or null; no reference added.
  static D3DObject* Find(const char* name);
  /// The first listed object loaded from the same file: paths compared as the file layer resolves
  /// them, without case, so two files of one name in different folders stay apart; or null.
  static D3DObject* FindByPath(const char* path);
  /// Draws the whole tree.
  HRESULT Render();
  /// Animation, world matrix and frame matrices.
  void Update(double elapsed);
  /// An independent copy sharing textures; null on failure.
  std::shared_ptr<D3DObject> Duplicate();

  // ---- animation ----
  /// Files an event block (from the file's event data) under a set name; the first block of a name stays.
  void LoadEvents(const std::string& setName, const uint8_t* block, size_t size);
  /// Rebuilds the sets with the event keys and resets the clock.
  HRESULT AssignEvent();
  /// Chooses a set by index with a cross-fade of `transition` seconds.
  HRESULT SetAnimation(int index, double transition);
  /// Chooses a set by name (null: index 0).
  HRESULT SetAnimation(const char* name, double transition);
  /// Disables the current track.
  HRESULT ResetAnimation();
  /// Advances the controller in 1/30-second steps.
  void AdvanceAnimation(double elapsed);
  /// Handles one callback key of a track.
  void HandleEvent(uint32_t track, void* data);
  /// Recombines the frame matrices from the world matrix.
  void UpdateFrameMatrices();

  uint32_t Flags = kStartFlags;
  std::optional<std::string> Name;
  std::string Path;
  std::shared_ptr<D3DXAnimationController> AnimationController;
  double AnimationTime = 0;
  int CurrentTrack = 0;
  int NumSets = 0;
  std::map<std::string, int> SetMap;
  int TrackActive[2] = {0, 0};
  int CurrentSet = -1;
  double CurrentPeriod = 0;
  std::unique_ptr<std::map<std::string, std::shared_ptr<D3DObjectEventBlock>>> EventTable;
  std::unique_ptr<D3DObjectHandler> Handler;
  D3DObjectEventFunction EventFunction;
  void* EventUserValue = nullptr;
  D3DXVECTOR3 Position{0, 0, 0}, Scale{1, 1, 1}, Rotation{0, 0, 0};
  std::shared_ptr<D3DFrame> RootFrame;
  D3DXMATRIX BaseMatrix = kIdentityMatrix;
  D3DXMATRIX WorldMatrix = kIdentityMatrix;
  std::vector<uint8_t> OwnerBuffer;
  std::function<void(D3DObject*, void*)> DestroyNotify;
  void* DestroyNotifyValue = nullptr;

  /// Lets go of the tree, the controller and the events (device destruction).
  void ReleaseContents();

 private:
  const char* LogName() const { return Name ? Name->c_str() : "(no name)"; }
  void RegisterOutputs();
};

/// Visits every mesh container (frame, sibling subtree, child subtree); false at the first false answer.
bool EnumMeshContainers(const std::shared_ptr<D3DFrame>& frame, const std::function<bool(D3DMesh*, void*)>& function,
                        void* argument);
/// The visitor that applies `D3DMesh::SetAlpha` with the alpha passed as `(void*)(intptr_t)alpha`.
bool SetMeshAlphaCallback(D3DMesh* mesh, void* alpha);
/// Draws a frame's containers, then its sibling and child subtrees.
HRESULT DrawFrame(const std::shared_ptr<D3DFrame>& frame, int key);
/// Sets the world matrix for a container of a frame.
HRESULT SetFrameWorld(const D3DFrame* frame, const D3DMesh* container);
/// Software skinning of a skinned container into its working mesh.
HRESULT SkinMeshContainer(D3DMesh* container);
/// The key two paths of one file share: separators unified, resolved as on disk, lower case.
std::string ResolvedPathKey(const char* path);
/// Every live object, in creation order.
std::vector<D3DObject*>& XObjectList();
/// Releases every object's contents and every container (device destruction).
void ReleaseAllObjects();
