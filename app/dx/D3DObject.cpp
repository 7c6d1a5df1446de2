/*
 * Turns an X file into a live object: a tree of frames with their mesh containers, an animation
 * controller that writes into the frames' matrices, and event keys that play sounds or call back.
 * Load parses the file, builds the tree, then has AssignEvent rebuild the animation sets with the
 * events in them. After that Update advances the controller, rebuilds the world matrix and
 * combines the frame matrices, in that order, and Render draws from the combined matrices,
 * skinning as it goes. Bones, animation outputs and event keys are raw pointers into an object's
 * own tree and tables, so Duplicate has to aim them anew. Live objects sit in one list guarded by
 * the X-object lock.
 */
#include "app/dx/D3DObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"

namespace {

// ---- helpers ----

XGUID ParseGuid(const char* text) {
  XGUID g;
  XGUID::Parse(text, &g);
  return g;
}
const XGUID& MeshMaterialNameGuid() {
  static const XGUID g = ParseGuid("DC475F64-B932-4f21-95D2-9254B8D0157D");
  return g;
}
const XGUID& TransformGuid() {
  static const XGUID g = ParseGuid("DC2BED6E-02A4-41C5-98E9-A38269DE0459");
  return g;
}
const XGUID& EventGuid() {
  static const XGUID g = ParseGuid("46787183-A277-4CCB-B4FB-FA4ECA5676F6");
  return g;
}

// Lower-cases ASCII letters, leaving the trail bytes of double-byte characters alone.
std::string LowerCp932(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // The second byte of a double-byte character can fall in the range of A to Z: in 0x83 0x41 the
    // 0x41 would become 0x61, another character. So a lead byte skips the byte after it too.
    if (win32::IsDBCSLeadByte(c)) {
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return LowerCp932(a) == LowerCp932(b); }

std::string FileNamePart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The material names met for one mesh, in order, so that a name's position is its material index.
// The first record has no mesh name and takes the materials that come before any mesh.
struct MaterialNameRecord {
  std::string meshName;
  std::vector<std::string> names;
};

// ---- material names from the file ----

class MaterialNameCollector {
 public:
  // The record pushed here means that front() and back() have something to return from the start.
  explicit MaterialNameCollector(const XFileData& file) : file_(file) { records.push_back({}); }

  // Walks depth first and opens a record at each mesh; materials go to the record opened last. The
  // depth bound keeps a deeply nested file from exhausting the stack.
  void Collect(const XDataObject& o, int depth = 0) {
    if (depth > 64) return;
    if (o.type == xguid::kMaterial) {
      AddMaterial(o.name);
    } else if (o.type == xguid::kMesh) {
      records.push_back({o.name, {}});
    }
    if (o.type == xguid::kFrame || o.type == xguid::kMesh || o.type == xguid::kMeshMaterialList) {
      for (const auto& c : o.children) Collect(*c, depth + 1);
      if (o.type == xguid::kMeshMaterialList) {
        // A referenced material counts where it is referenced.
        for (const auto& ref : o.references)
          for (const auto& top : file_.objects)
            if (top->type == xguid::kMaterial && top->name == ref) AddMaterial(top->name);
      }
    }
  }

  std::vector<MaterialNameRecord> records;

 private:
  // An unnamed material inside a mesh borrows the name at the same position in the first record.
  // With "skin" and "hair" there, a mesh whose second material is unnamed has position 1 and gets
  // "hair". With no such position the name stays empty, but it is still pushed, so later positions
  // hold.
  void AddMaterial(const std::string& name) {
    MaterialNameRecord& last = records.back();
    std::string chosen = name;
    size_t position = last.names.size();
    if (chosen.empty() && &last != &records.front() && records.front().names.size() >= position + 1)
      chosen = records.front().names[position];
    last.names.push_back(chosen);
  }
  const XFileData& file_;
};

// The first match wins, looking at the frame itself, then its siblings, then its children. The
// comparison is case-sensitive.
std::shared_ptr<D3DFrame> FindFrame(const std::shared_ptr<D3DFrame>& frame, const std::string& name) {
  if (!frame) return nullptr;
  if (frame->Name == name) return frame;
  if (auto f = FindFrame(frame->Sibling, name)) return f;
  return FindFrame(frame->FirstChild, name);
}

void ForEachFrame(const std::shared_ptr<D3DFrame>& frame, const std::function<void(D3DFrame&)>& fn) {
  if (!frame) return;
  fn(*frame);
  ForEachFrame(frame->Sibling, fn);
  ForEachFrame(frame->FirstChild, fn);
}

// Gives each skinned container one matrix pointer per bone, at the bone's own index. They point
// into the frames of this tree, so they hold as long as those frames do and must be made again for
// a copied tree. A bone without a frame of its name makes the result E_FAIL; the return leaves
// only the current frame's callback and the walk goes on.
HRESULT SetBoneMatrixPointersTree(const std::shared_ptr<D3DFrame>& root) {
  HRESULT result = S_OK;
  ForEachFrame(root, [&](D3DFrame& frame) {
    for (auto mc = frame.MeshContainer; mc; mc = mc->Next) {
      if (!mc->SkinInfo) continue;
      // Clearing first lets the function run on a container that already has pointers without
      // appending a second set.
      mc->BoneMatrices.clear();
      for (const auto& bone : mc->SkinInfo->bones) {
        auto target = FindFrame(root, bone.name);
        if (!target) {
          result = E_FAIL;
          return;
        }
        mc->BoneMatrices.push_back(&target->CombinedTransformationMatrix);
      }
    }
  });
  return result;
}

// Siblings share the parent matrix, while children get their own frame's result as parent.
// Matrices multiply local first, then parent: a child moved by 1 under a parent moved by 5 ends at
// 6. A parent must be finished before its children are visited.
void CombineFrames(const std::shared_ptr<D3DFrame>& frame, const D3DXMATRIX& parent) {
  for (auto f = frame; f; f = f->Sibling) {
    f->CombinedTransformationMatrix = D3DXMATRIX(f->TransformationMatrix) * parent;
    CombineFrames(f->FirstChild, f->CombinedTransformationMatrix);
  }
}

std::recursive_mutex& SkinLock() {
  static std::recursive_mutex lock;
  return lock;
}
// Shared by the skinning of all containers and kept between calls, so it may be used only under
// SkinLock.
std::vector<D3DXMATRIX>& SkinScratch() {
  static std::vector<D3DXMATRIX> scratch;
  return scratch;
}

// The maximum of keyed events a controller takes: a cross-fade keys three.
constexpr uint32_t kMaxControllerEvents = 30;
// SetAnimation changes tracks with 1 - CurrentTrack and HandleEvent refuses tracks above 1, so
// both depend on there being exactly two.
constexpr uint32_t kControllerTracks = 2;

}  // namespace

// ---- lists ----

std::vector<D3DObject*>& XObjectList() {
  // Holds plain pointers that own nothing: the constructor adds an object and the destructor
  // removes it, so walk the list under the X-object lock.
  static std::vector<D3DObject*> list;
  return list;
}

// The controller calls this while AdvanceTime runs. The data is what AssignEvent stored with the
// key: a pointer to an event key, or null for the key near a set's end.
HRESULT D3DObjectHandler::HandleCallback(uint32_t track, void* data) {
  object_->HandleEvent(track, data);
  return S_OK;
}

D3DObject::D3DObject() {
  XObjectLockScope lock;
  XObjectList().push_back(this);
}

// The notification comes first, while frames and animation can still be looked at. ReleaseContents
// takes the same locks again, which works because they are recursive.
D3DObject::~D3DObject() {
  XObjectLockScope lock;
  if (DestroyNotify) DestroyNotify(this, DestroyNotifyValue);
  ReleaseContents();
  auto& list = XObjectList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// May run more than once, as it does when ReleaseAllObjects comes before the destructor. The
// object stays in the list afterwards, but without a root frame FindByPath passes it over.
void D3DObject::ReleaseContents() {
  XObjectLockScope lock;
  RootFrame.reset();
  AnimationController.reset();
  SetMap.clear();
  if (EventTable) {
    // The event sounds sit in the sound list with one reference per object
    // that uses them (a copy adds its own): each object gives its references back.
    std::lock_guard soundLock(SoundLock());
    for (const auto& [name, block] : *EventTable)
      for (auto& key : block->keys)
        if (key.sound) key.sound->Release();
  }
  // Dropping the table after the release keeps a second call from giving the same sound references
  // back twice.
  EventTable.reset();
  Handler.reset();
  OwnerBuffer.clear();
}

// ---- loading ----

HRESULT D3DObject::Load(std::shared_ptr<D3DObject>* out, const char* path) {
  // A file without animation sets has no controller, and AssignEvent would fail on it, so it is
  // skipped. On failure the caller's pointer is emptied and the half-built object is destroyed on
  // return, which also takes it off the list.
  auto object = std::make_shared<D3DObject>();
  HRESULT hr = object->LoadObject(path);
  if (SUCCEEDED(hr) && object->AnimationController) hr = object->AssignEvent();
  if (FAILED(hr)) {
    LogPrintf("%s: %s \"%s\"", "D3DObject::Load", DXGetErrorString(hr), LoggedPath(path, "(NULL)"));
    if (out) out->reset();
    return hr;
  }
  if (out) *out = object;
  return S_OK;
}

HRESULT D3DObject::LoadObject(const char* path) {
  auto fail = [&](HRESULT hr) {
    LogPrintf("%s: %s \"%s\"", "D3DObject::LoadObject", DXGetErrorString(hr), LoggedPath(path, "(NULL)"));
    return hr;
  };
  if (!path) return fail(E_FAIL);
  uint32_t size = 0;
  FileBuffer bytes = LoadFile(path, &size);
  if (!bytes) return fail(E_FAIL);
  // Needed before the tree is converted, since SetMaterials looks for textures relative to this
  // path.
  Path = path;

  XFileData file;
  std::string why;
  HRESULT hr = D3DXParseXFile(bytes.data(), size, &file, &why);
  if (FAILED(hr)) return fail(hr);

  // Material names from the file's own objects (the allocator's records).
  MaterialNameCollector collector(file);
  // Runs before the tree is built, because the conversion below matches these records to its
  // containers by mesh name.
  for (const auto& o : file.objects) collector.Collect(*o);

  XHierarchy h;
  hr = D3DXBuildHierarchy(file, &h, &why);
  if (FAILED(hr)) return fail(hr);

  // Top-level user data: the base transform and the event blocks.
  for (const auto& o : h.userData) {
    if (o->type == TransformGuid()) {
      // 36 bytes are the nine floats read below; a shorter block is logged and skipped, and
      // loading goes on.
      if (o->bytes.size() < 36) {
        LogPrintf("%s: %s", "D3DObjLoadUserData::LoadTopLevelData", DXGetErrorString(E_FAIL));
        continue;
      }
      float v[9];
      std::memcpy(v, o->bytes.data(), sizeof v);  // little-endian floats, as written
      D3DXMATRIX s, ry, rx, rz, t;
      // The floats are scale in 0 to 2, rotation about x, y and z in degrees in 3 to 5, and
      // translation in 6 to 8. Rotation is applied about y, then x, then z, the same order as in
      // Update.
      D3DXMatrixScaling(&s, v[0], v[1], v[2]);
      D3DXMatrixRotationY(&ry, v[4] * kDegreesToRadians);
      D3DXMatrixRotationX(&rx, v[3] * kDegreesToRadians);
      D3DXMatrixRotationZ(&rz, v[5] * kDegreesToRadians);
      D3DXMatrixTranslation(&t, v[6], v[7], v[8]);
      BaseMatrix = s * ry * rx * rz * t;
    } else if (o->type == EventGuid()) {
      const auto& b = o->bytes;
      auto end = std::find(b.begin(), b.end(), 0);
      if (end == b.end()) {
        LogPrintf("%s: %s", "D3DObjLoadUserData::LoadTopLevelData", DXGetErrorString(E_FAIL));
        continue;
      }
      std::string setName(b.begin(), end);
      // Skips the name's closing zero byte: for "run" the zero is at index 3 and the event data
      // starts at 4. The name is kept in its own case, as AssignEvent looks it up by the set's
      // exact name.
      size_t at = static_cast<size_t>(end - b.begin()) + 1;
      LoadEvents(setName, b.data() + at, b.size() - at);
    }
  }

  // The frame tree with its containers.
  std::function<std::shared_ptr<D3DFrame>(const XFrameData&)> convert =
      [&](const XFrameData& data) -> std::shared_ptr<D3DFrame> {
    auto frame = std::make_shared<D3DFrame>();
    frame->Name = data.name;
    frame->TransformationMatrix = data.transform;
    // Points at the slot to fill next, first the frame's own and then each container's Next, so
    // the chain keeps the file's order.
    std::shared_ptr<D3DMesh>* link = &frame->MeshContainer;
    for (const auto& mcData : data.meshes) {
      auto mc = std::make_shared<D3DMesh>();
      mc->Name = mcData.name;
      mc->SetMaterials(Path.c_str(), mcData.materials);
      if (!collector.records.empty()) {
        // A container whose name matches no record falls back to the first one, and the names are
        // used only if their count equals the container's material count.
        const MaterialNameRecord* record = &collector.records.front();
        for (const auto& r : collector.records)
          if (EqualNoCase(r.meshName, mc->Name)) {
            record = &r;
            break;
          }
        // Names from the file's Material objects win over the texture tags, empty ones don't erase.
        if (record->names.size() == mc->MaterialNames.size()) {
          for (size_t i = 0; i < record->names.size(); ++i)
            if (!record->names[i].empty()) mc->MaterialNames[i] = record->names[i];
        }
      }
      mc->Adjacency = mcData.adjacency;
      mc->Mesh = mcData.mesh;
      // Skinning writes its result into Mesh, so the untouched mesh is kept as SourceMesh and each
      // pass starts from it, not from the last pose. The attribute table is read from the working
      // mesh, hence after the clone.
      if (mcData.skin) {
        mc->SkinInfo = mcData.skin;
        mc->SourceMesh = mcData.mesh;
        mc->Mesh = mcData.mesh->Clone();
        mc->ReadAttributeTable();
      }
      // These names are applied last and replace whatever is there, even with an empty string.
      for (const auto& child : mcData.userData) {
        if (child->type != MeshMaterialNameGuid()) continue;
        const auto& b = child->bytes;
        if (b.size() < 4) {
          LogPrintf("%s: %s", "D3DObjLoadUserData::LoadMeshChildData", DXGetErrorString(E_FAIL));
          continue;
        }
        // The block is a 32-bit count followed by zero-terminated strings. The count is not relied
        // on alone: the loop also stops at the container's number of materials and at the end of
        // the bytes.
        uint32_t n = ReadLe32(b.data());
        size_t at = 4;
        for (uint32_t i = 0; i < n && i < mc->MaterialNames.size(); ++i) {
          auto end = std::find(b.begin() + at, b.end(), 0);
          if (end == b.end()) break;  // fewer strings than announced
          mc->MaterialNames[i] = std::string(b.begin() + at, end);
          at = static_cast<size_t>(end - b.begin()) + 1;
        }
      }
      *link = mc;
      link = &mc->Next;
    }
    std::shared_ptr<D3DFrame>* child = &frame->FirstChild;
    for (const auto& c : data.children) {
      *child = convert(*c);
      child = &(*child)->Sibling;
    }
    return frame;
  };
  RootFrame = convert(*h.root);

  // Has to wait for the whole tree, since a bone may be any frame in it, also one converted after
  // the mesh.
  hr = SetBoneMatrixPointersTree(RootFrame);
  if (FAILED(hr)) return fail(hr);

  // A name given beforehand is kept; otherwise it is the file name with its extension, which is
  // what Find then has to be asked for.
  if (!Name) Name = FileNamePart(Path);

  if (!h.animationSets.empty()) {
    // The frame count is the output capacity, as RegisterOutputs registers at most one output per
    // frame.
    uint32_t frames = 0;
    ForEachFrame(RootFrame, [&](D3DFrame&) { ++frames; });
    AnimationController = std::make_shared<D3DXAnimationController>(
        frames, static_cast<uint32_t>(h.animationSets.size()), kControllerTracks, kMaxControllerEvents);
    for (const auto& set : h.animationSets)
      AnimationController->RegisterAnimationSet(D3DXAnimationSet::FromKeyframes(set));
    RegisterOutputs();
    if (SetMap.empty()) {
      for (uint32_t i = 0; i < AnimationController->GetNumAnimationSets(); ++i) {
        std::shared_ptr<D3DXAnimationSet> set;
        AnimationController->GetAnimationSet(i, &set);
        // Names are lower-cased for the lookup in SetAnimation. emplace keeps the first index when
        // two names differ only in case, so NumSets counts distinct names.
        SetMap.emplace(LowerCp932(set->GetName()), static_cast<int>(i));
      }
      NumSets = static_cast<int>(SetMap.size());
    }
  }
  return S_OK;
}

// The controller writes each animated pose straight into the frame's TransformationMatrix. Sets
// address their outputs by name, so unnamed frames are left out.
void D3DObject::RegisterOutputs() {
  ForEachFrame(RootFrame, [&](D3DFrame& f) {
    if (!f.Name.empty()) AnimationController->RegisterAnimationOutput(f.Name, &f.TransformationMatrix);
  });
}

// Ignores case and returns the oldest object of that name. The pointer owns nothing and the lock
// ends with the call, so the caller must keep the object alive.
D3DObject* D3DObject::Find(const char* name) {
  if (!name) return nullptr;
  XObjectLockScope lock;
  for (D3DObject* o : XObjectList())
    if (o->Name && EqualNoCase(*o->Name, name)) return o;
  return nullptr;
}

// For comparing paths only: different spellings and letter cases of one path should give the same
// key. Null gives an empty key.
std::string ResolvedPathKey(const char* path) {
  if (!path) return std::string();
  return LowerCp932(win32::ToNativePath(path));
}

D3DObject* D3DObject::FindByPath(const char* path) {
  if (!path || !*path) return nullptr;
  const std::string key = ResolvedPathKey(path);
  XObjectLockScope lock;
  // Objects without a root frame are passed over, which leaves out those whose contents were
  // released.
  for (D3DObject* o : XObjectList())
    if (o->RootFrame && !o->Path.empty() && ResolvedPathKey(o->Path.c_str()) == key) return o;
  return nullptr;
}

// ---- drawing ----

HRESULT SetFrameWorld(const D3DFrame* frame, const D3DMesh* container) {
  if (!D3dapp || !D3dapp->Device) return D3DERR_INVALIDCALL;
  // A skinned mesh gets the identity because its bone matrices already include the frames'
  // combined matrices, and with them the object's world matrix. Setting the frame's matrix as well
  // would apply the placement twice.
  D3dapp->World = container->SkinInfo ? D3DXMATRIX(kIdentityMatrix) : D3DXMATRIX(frame->CombinedTransformationMatrix);
  return D3dapp->Device->SetTransform(D3DTS_WORLD, &D3dapp->World);
}

// Does nothing for a container without a skin. Otherwise it writes Mesh anew from SourceMesh, each
// bone's matrix being its offset, which leads into the bone's space, times the bone frame's
// combined matrix.
HRESULT SkinMeshContainer(D3DMesh* container) {
  if (!container->SkinInfo || !container->SourceMesh) return S_OK;
  std::lock_guard lock(SkinLock());
  auto& scratch = SkinScratch();
  size_t bones = container->SkinInfo->bones.size();
  // Grows with 64 entries to spare, so a somewhat larger skeleton needs no new allocation: 70
  // bones with an empty scratch make 134 entries.
  if (scratch.size() < bones) scratch.resize(bones + 64);
  if (container->BoneMatrices.size() < bones) return E_FAIL;
  for (size_t i = 0; i < bones; ++i)
    scratch[i] = container->SkinInfo->bones[i].offset * D3DXMATRIX(*container->BoneMatrices[i]);
  // The scratch may be longer than this skeleton and hold another container's matrices beyond it,
  // so just the first entries are passed on.
  std::vector<D3DXMATRIX> used(scratch.begin(), scratch.begin() + bones);
  return container->SkinInfo->UpdateSkinnedMesh(used, *container->SourceMesh, container->Mesh.get()) ? S_OK : E_FAIL;
}

// For each container the world matrix is set and the skin updated before drawing, since Draw uses
// both. Siblings come before children, and the first failure ends the whole walk.
HRESULT DrawFrame(const std::shared_ptr<D3DFrame>& frame, int key) {
  if (!frame) return S_OK;
  for (auto mc = frame->MeshContainer; mc; mc = mc->Next) {
    HRESULT hr = SetFrameWorld(frame.get(), mc.get());
    if (SUCCEEDED(hr)) hr = SkinMeshContainer(mc.get());
    if (SUCCEEDED(hr)) hr = mc->Draw(key);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = DrawFrame(frame->Sibling, key);
  if (FAILED(hr)) return hr;
  return DrawFrame(frame->FirstChild, key);
}

// Uses the combined matrices as the last Update left them; changes made since then do not show.
// The key -1 draws every subset.
HRESULT D3DObject::Render() {
  HRESULT hr = DrawFrame(RootFrame, -1);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3DObject::Render", DXGetErrorString(hr));
  return hr;
}

// A false from the function stops the whole walk, not just the current frame, and is passed up to
// the caller. An empty tree counts as completed.
bool EnumMeshContainers(const std::shared_ptr<D3DFrame>& frame, const std::function<bool(D3DMesh*, void*)>& function,
                        void* argument) {
  if (!frame) return true;
  for (auto mc = frame->MeshContainer; mc; mc = mc->Next)
    if (!function(mc.get(), argument)) return false;
  if (!EnumMeshContainers(frame->Sibling, function, argument)) return false;
  return EnumMeshContainers(frame->FirstChild, function, argument);
}

// The alpha travels in the pointer's value itself and is never dereferenced, so pass the number
// cast to void*, not an address.
bool SetMeshAlphaCallback(D3DMesh* mesh, void* alpha) {
  mesh->SetAlpha(static_cast<int>(reinterpret_cast<intptr_t>(alpha)));
  return true;
}

// ---- update ----

void D3DObject::UpdateFrameMatrices() { CombineFrames(RootFrame, WorldMatrix); }

void D3DObject::Update(double elapsed) {
  // With the flag set, the controller runs even for an elapsed time of 0, so that a newly chosen
  // animation poses the frames at once.
  if (AnimationController && (elapsed > 0 || (Flags & kApplyAnimation))) {
    AdvanceAnimation(elapsed);
    Flags &= ~kApplyAnimation;
    Flags |= kUpdateFrames;
  }
  if (Flags & kRebuildWorld) {
    D3DXMATRIX s, ry, rx, rz, t;
    D3DXMatrixScaling(&s, Scale.x, Scale.y, Scale.z);
    D3DXMatrixRotationY(&ry, Rotation.y);
    D3DXMatrixRotationX(&rx, Rotation.x);
    D3DXMatrixRotationZ(&rz, Rotation.z);
    D3DXMatrixTranslation(&t, Position.x, Position.y, Position.z);
    // The file's base transform comes first, so scale, rotation and position act on the corrected
    // model. Rotation is in radians here, unlike in the file.
    WorldMatrix = BaseMatrix * s * ry * rx * rz * t;
    Flags = (Flags & ~kRebuildWorld) | kUpdateFrames;
  }
  // Both steps above raise this flag, so the tree is combined at most once per call, after they
  // are done.
  if (Flags & kUpdateFrames) {
    UpdateFrameMatrices();
    Flags &= ~kUpdateFrames;
  }
}

// ---- events ----

void D3DObject::LoadEvents(const std::string& setName, const uint8_t* block, size_t size) {
  // The block is a 32-bit stop value, a 32-bit count, then 12 bytes per key: time, kind, value. A
  // block of 32 bytes can hold (32 - 8) / 12 = 2 keys, the second at offsets 20, 24 and 28.
  // Dividing the size instead of multiplying the count keeps a huge count from overflowing.
  if (size < 8) {
    LogPrintf("%s: %s \"%s\"", "D3DObject::LoadEvents", DXGetErrorString(E_FAIL), setName.c_str());
    return;
  }
  uint32_t n = ReadLe32(block + 4);
  // The count must fit the data: a forged count must not read past it.
  if (n > (size - 8) / 12) {
    LogPrintf("%s: %s \"%s\"", "D3DObject::LoadEvents", DXGetErrorString(E_FAIL), setName.c_str());
    return;
  }
  auto copy = std::make_shared<D3DObjectEventBlock>();
  copy->stop = ReadLe32(block);
  copy->keys.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto& key = copy->keys[i];
    key.time = ReadLe32(block + 8 + 12 * i);
    key.kind = ReadLe32(block + 12 + 12 * i);
    key.value = ReadLe32(block + 16 + 12 * i);
    // A key of kind 0 names a sound by number, 7 giving "se007". Without DirectSound, or when the
    // buffer cannot be made, the sound stays empty and HandleEvent passes the key to the callback
    // instead.
    if (key.kind == 0 && Dsound) {
      char name[16];
      std::snprintf(name, sizeof name, "se%03d", key.value);
      std::shared_ptr<DSSound> sound;
      if (SUCCEEDED(Dsound->CreateWaveBuffer(GetFilePath(file_kind::kSound, name), &sound, 0x80 /* DSBCAPS_CTRLVOLUME */,
                                             0, 1.0)))
        key.sound = sound;
    }
  }
  // Made with the first block, so an absent table means the object has no events; HandleEvent then
  // takes its stop rule from the flags.
  if (!EventTable) EventTable = std::make_unique<std::map<std::string, std::shared_ptr<D3DObjectEventBlock>>>();
  EventTable->emplace(setName, copy);  // the first block of a name stays
}

// Callback keys are handed over when a compressed set is created, so each set is replaced by a
// compressed one with its events in it. Replacements are gathered first and exchanged afterwards,
// as exchanging sets inside the loop would disturb the indices it runs over.
HRESULT D3DObject::AssignEvent() {
  if (!AnimationController) {
    LogPrintf("%s: %s", "D3DObject::AssignEvent", DXGetErrorString(E_FAIL));
    return E_FAIL;
  }
  auto& c = *AnimationController;
  std::vector<std::pair<std::shared_ptr<D3DXAnimationSet>, std::shared_ptr<D3DXAnimationSet>>> rebuilt;
  for (uint32_t i = 0; i < c.GetNumAnimationSets(); ++i) {
    std::shared_ptr<D3DXAnimationSet> set;
    c.GetAnimationSet(i, &set);
    double ticks = set->GetSourceTicksPerSecond();
    double period = set->GetPeriod();
    std::vector<D3DXKEY_CALLBACK> keys;
    if (EventTable) {
      // The keys passed on are addresses inside the block's vector, so it must not be resized
      // while the sets are in use.
      auto block = EventTable->find(set->GetName());
      if (block != EventTable->end())
        for (auto& key : block->second->keys) keys.push_back({static_cast<float>(key.time), &key});
    }
    // Adds an end key with null data 1/30 second before the set's end, by which HandleEvent knows
    // the end is reached. At 4800 ticks per second and a period of 2 seconds it lies at 9600 - 160
    // = 9440 ticks.
    keys.push_back({static_cast<float>(ticks * period - ticks / 30.0), nullptr});
    auto data = (Flags & kEventKeys) && set->IsCompressed() ? set->GetCompressedData()
                                                             : set->Compress(D3DXCOMPRESS_DEFAULT, 0);
    auto replacement = D3DXCreateCompressedAnimationSet(set->GetName(), ticks, set->GetPlaybackType(), data, keys);
    rebuilt.push_back({set, replacement});
  }
  for (auto& [old, replacement] : rebuilt) {
    if (!replacement) continue;  // keeps playing without events
    // The old set goes before the new one comes, because LoadObject gave the controller room for
    // just the file's number of sets.
    c.UnregisterAnimationSet(old);
    c.RegisterAnimationSet(replacement);
  }
  Flags |= kEventKeys | kApplyAnimation;
  AnimationTime = 0;
  c.ResetTime();
  if (!Handler) Handler = std::make_unique<D3DObjectHandler>(this);
  // The exchange can change which index a set has, so the map is built again from the controller.
  SetMap.clear();
  for (uint32_t i = 0; i < c.GetNumAnimationSets(); ++i) {
    std::shared_ptr<D3DXAnimationSet> set;
    c.GetAnimationSet(i, &set);
    SetMap.emplace(LowerCp932(set->GetName()), static_cast<int>(i));
  }
  NumSets = static_cast<int>(SetMap.size());
  return S_OK;
}

// The new set goes on the track not in use and the two tracks change roles. With no transition the
// old track is switched off at once; otherwise its weight falls to 0 while the new one's rises to
// 1.
HRESULT D3DObject::SetAnimation(int index, double transition) {
  auto fail = [&](HRESULT hr) {
    LogPrintf("%s: %s \"%s:%d\"", "D3DObject::SetAnimation", DXGetErrorString(hr), LogName(), index);
    return hr;
  };
  if (!AnimationController || index < 0) return fail(E_FAIL);
  auto& c = *AnimationController;
  uint32_t oldTrack = static_cast<uint32_t>(CurrentTrack);
  uint32_t newTrack = 1 - oldTrack;
  double now = c.GetTime();
  std::shared_ptr<D3DXAnimationSet> set;
  HRESULT hr = c.GetAnimationSet(static_cast<uint32_t>(index), &set);
  if (FAILED(hr)) return fail(hr);
  c.SetTrackAnimationSet(newTrack, set);
  double period = set->GetPeriod();
  // A fade never outlasts the new set, and when nothing has been played yet there is nothing to
  // fade from.
  transition = std::min(transition, period);
  if (CurrentSet < 0) transition = 0;
  // Events left from an unfinished fade must go. If a 1 second fade from track 0 to 1 is
  // interrupted after 0.3 seconds, track 0 becomes the new track, and the old key would switch it
  // off 0.7 seconds later.
  c.UnkeyAllTrackEvents(oldTrack);
  c.UnkeyAllTrackEvents(newTrack);
  if (transition <= 0) {
    c.SetTrackEnable(oldTrack, false);
    c.SetTrackSpeed(oldTrack, 0);
    c.SetTrackWeight(oldTrack, 0);
    c.SetTrackEnable(newTrack, true);
    c.SetTrackPosition(newTrack, 0);
    c.SetTrackSpeed(newTrack, 1);
    c.SetTrackWeight(newTrack, 1);
  } else {
    D3DXTRACK_DESC old;
    c.GetTrackDesc(oldTrack, &old);
    // A looping set reads a position equal to its period as its start, so the old pose would jump
    // to the first frame. The largest double below the period keeps it on the last one.
    if (old.Position >= CurrentPeriod) c.SetTrackPosition(oldTrack, std::max(0.0, std::nextafter(CurrentPeriod, 0.0)));
    // ResetAnimation may have switched the track off, and a disabled track adds nothing to the
    // blend. Speed 0 then holds its pose still during the fade.
    if (!old.Enable) c.SetTrackEnable(oldTrack, true);
    c.SetTrackSpeed(oldTrack, 0);
    // Key times are on the controller's own clock, not AnimationTime: at 10 with a transition of
    // 0.25 the weights move from 10 to 10.25, where the old track is switched off.
    if (!c.KeyTrackEnable(oldTrack, false, now + transition)) return fail(E_FAIL);
    if (!c.KeyTrackWeight(oldTrack, 0, now, transition, D3DXTRANSITION_LINEAR)) return fail(E_FAIL);
    c.SetTrackEnable(newTrack, true);
    c.SetTrackPosition(newTrack, 0);
    c.SetTrackSpeed(newTrack, 1);
    if (!c.KeyTrackWeight(newTrack, 1, now, transition, D3DXTRANSITION_LINEAR)) return fail(E_FAIL);
  }
  CurrentSet = index;
  CurrentPeriod = period;
  AnimationTime = 0;
  // HandleEvent drops events from a track marked 0, so from here on only the new track reports.
  TrackActive[oldTrack] = 0;
  TrackActive[newTrack] = 1;
  Flags |= kApplyAnimation;
  CurrentTrack = static_cast<int>(newTrack);
  return S_OK;
}

// A null name selects set 0. Other names are found in any letter case.
HRESULT D3DObject::SetAnimation(const char* name, double transition) {
  int index = 0;
  if (name) {
    auto it = SetMap.find(LowerCp932(name));
    if (it == SetMap.end()) {
      LogPrintf("%s: %s \"%s:%s\"", "D3DObject::SetAnimation", DXGetErrorString(E_FAIL), LogName(), name);
      return E_FAIL;
    }
    index = it->second;
  }
  HRESULT hr = SetAnimation(index, transition);
  if (FAILED(hr))
    LogPrintf("%s: %s \"%s:%s\"", "D3DObject::SetAnimation", DXGetErrorString(hr), LogName(), name ? name : "(NULL)");
  return hr;
}

// Switches the current track off but keeps CurrentSet and CurrentTrack, so a later SetAnimation
// can still fade from the pose it stopped in.
HRESULT D3DObject::ResetAnimation() {
  if (!AnimationController) {
    LogPrintf("%s: %s", "D3DObject::ResetAnimation", DXGetErrorString(E_FAIL));
    return E_FAIL;
  }
  HRESULT hr = AnimationController->SetTrackEnable(static_cast<uint32_t>(CurrentTrack), false);
  if (FAILED(hr)) {
    LogPrintf("%s: %s", "D3DObject::ResetAnimation", DXGetErrorString(hr));
    return hr;
  }
  TrackActive[CurrentTrack] = 0;
  return S_OK;
}

void D3DObject::AdvanceAnimation(double elapsed) {
  if (!AnimationController) return;
  // A time that is not a number or infinite has no steps and would poison the clock.
  if (!std::isfinite(elapsed)) return;
  AnimationTime += elapsed;
  // Splits the time into whole steps and a remainder: with a step of 0.01, an elapsed 0.035 gives
  // three steps and 0.005 left over.
  double r = std::fmod(elapsed, kAnimationStep);
  double whole = (elapsed - r) / kAnimationStep;
  // A huge time (a stall, a bad clock) is not walked step by step: past the
  // bound the rest goes in one move, whose events still fire.
  long long steps = whole >= kMaxAnimationSteps ? kMaxAnimationSteps : (whole > 0 ? static_cast<long long>(whole) : 0);
  for (long long i = 0; i < steps; ++i) AnimationController->AdvanceTime(kAnimationStep, Handler.get());
  // If the bound cut the steps short, the rest is everything not yet walked: with a bound of 100
  // and 250 whole steps, the last move covers 150 steps and the remainder. That move is made even
  // when it is 0, which applies the pose without moving time.
  double rest = steps < whole ? elapsed - static_cast<double>(steps) * kAnimationStep : r;
  AnimationController->AdvanceTime(rest, Handler.get());
}

// Runs inside AdvanceTime, for both the keys of a set and its end key. Events from a track that is
// not active are ignored.
void D3DObject::HandleEvent(uint32_t track, void* data) {
  if (track > 1 || !TrackActive[track] || !AnimationController) return;
  std::shared_ptr<D3DXAnimationSet> set;
  AnimationController->GetTrackAnimationSet(track, &set);
  std::string setName = set ? set->GetName() : std::string();
  if (!data) {
    bool stop;
    // With an event table the set's own block decides, and a set without a block does not stop.
    // Without a table the object's flags decide, from bit 28 up.
    if (EventTable) {
      auto it = EventTable->find(setName);
      stop = it != EventTable->end() && it->second->stop == 1;
    } else {
      stop = ((Flags & kStopBitsMask) >> 28) == 1;
    }
    if (stop) {
      // Puts the current track at full weight on the set's end before ResetAnimation switches it
      // off.
      auto& c = *AnimationController;
      uint32_t current = static_cast<uint32_t>(CurrentTrack);
      c.SetTrackEnable(current, true);
      c.SetTrackPosition(current, CurrentPeriod);
      c.SetTrackSpeed(current, 1);
      c.SetTrackWeight(current, 1);
      ResetAnimation();
    }
  }
  if (static_cast<int>(track) != CurrentTrack) TrackActive[track] = 0;  // a fading-out track reports once
  auto* key = static_cast<D3DObjectEventKey*>(data);
  // A key with a sound ends here and never reaches the callback. Everything else does, including
  // the end key, for which the callback receives a null key.
  if (key && key->kind == 0 && key->sound) {
    if (key->sound->Buffer) key->sound->Buffer->Play(0, 0, 0);
    return;
  }
  if (EventFunction) EventFunction(this, setName.c_str(), key, EventUserValue);
}

// ---- duplication ----

std::shared_ptr<D3DObject> D3DObject::Duplicate() {
  // Frames and containers are new, while textures and sounds are shared. The destroy notification
  // is not carried over, so it stays with the original.
  auto copy = std::make_shared<D3DObject>();
  copy->Flags = Flags;
  copy->Name = Name;
  copy->Path = Path;
  std::function<std::shared_ptr<D3DFrame>(const std::shared_ptr<D3DFrame>&)> cloneFrame =
      [&](const std::shared_ptr<D3DFrame>& f) -> std::shared_ptr<D3DFrame> {
    if (!f) return nullptr;
    auto n = std::make_shared<D3DFrame>();
    n->Name = f->Name;
    n->TransformationMatrix = f->TransformationMatrix;
    n->CombinedTransformationMatrix = f->CombinedTransformationMatrix;
    std::shared_ptr<D3DMesh>* link = &n->MeshContainer;
    for (auto mc = f->MeshContainer; mc; mc = mc->Next) {
      *link = mc->Clone();
      link = &(*link)->Next;
    }
    n->Sibling = cloneFrame(f->Sibling);
    n->FirstChild = cloneFrame(f->FirstChild);
    return n;
  };
  copy->RootFrame = cloneFrame(RootFrame);
  // Aims the bones at the copy's own frames; otherwise its skin would follow the original's
  // movement.
  if (FAILED(SetBoneMatrixPointersTree(copy->RootFrame))) {
    LogPrintf("%s: %s", "D3DObject::Duplicate", DXGetErrorString(E_FAIL));
    return nullptr;
  }
  if (AnimationController) {
    const auto& c = *AnimationController;
    copy->AnimationController = c.CloneAnimationController(c.GetMaxNumAnimationOutputs(), c.GetMaxNumAnimationSets(),
                                                           c.GetMaxNumTracks(), c.GetMaxNumEvents());
    if (!copy->AnimationController) {
      LogPrintf("%s: %s", "D3DObject::Duplicate", DXGetErrorString(E_FAIL));
      return nullptr;
    }
    // Points the controller's outputs at the copy's frames. All tracks are then switched off, so
    // the copy does not play until SetAnimation turns one on.
    copy->RegisterOutputs();
    for (uint32_t t = 0; t < copy->AnimationController->GetMaxNumTracks(); ++t)
      copy->AnimationController->SetTrackEnable(t, false);
  }
  copy->AnimationTime = AnimationTime;
  copy->CurrentTrack = CurrentTrack;
  copy->NumSets = NumSets;
  copy->SetMap = SetMap;
  copy->Position = Position;
  copy->Scale = Scale;
  copy->Rotation = Rotation;
  if (EventTable) {
    // Own blocks, so the copy's callback keys point into the copy; sounds are
    // shared, with a reference of the copy's own.
    copy->EventTable = std::make_unique<std::map<std::string, std::shared_ptr<D3DObjectEventBlock>>>();
    std::lock_guard soundLock(SoundLock());
    for (const auto& [name, block] : *EventTable) {
      copy->EventTable->emplace(name, std::make_shared<D3DObjectEventBlock>(*block));
      // One reference for each key with a sound, matching the one Release per key in
      // ReleaseContents.
      for (const auto& key : block->keys)
        if (key.sound) ++key.sound->RefCount;
    }
    if (copy->AnimationController && (Flags & kEventKeys)) {
      copy->Flags &= ~kEventKeys;
      copy->AssignEvent();  // re-key the copy's sets onto its own blocks
      // AssignEvent set flags and zeroed the animation time, so both are put back to the
      // original's values.
      copy->Flags = Flags;
      copy->AnimationTime = AnimationTime;
    }
  }
  // The handler must lead to the copy, or its events would arrive at the original.
  copy->Handler = std::make_unique<D3DObjectHandler>(copy.get());
  copy->EventFunction = EventFunction;
  copy->EventUserValue = EventUserValue;
  copy->CurrentSet = CurrentSet;
  copy->CurrentPeriod = CurrentPeriod;
  copy->BaseMatrix = BaseMatrix;
  copy->WorldMatrix = WorldMatrix;
  return copy;
}

// Empties every object but leaves the objects themselves, and their places in the list, to their
// owners. Their destructors call ReleaseContents again later, which then finds nothing left to
// release.
void ReleaseAllObjects() {
  XObjectLockScope lock;
  // The owners keep their shared pointers: what goes now is everything the objects hold.
  std::vector<D3DObject*> objects = XObjectList();
  for (D3DObject* o : objects) o->ReleaseContents();
}
