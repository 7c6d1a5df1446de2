/*
 * Turns the parsed objects of an X file into frames, meshes, skins and animation sets, and blends
 * skinned vertices on the CPU. Builder walks the object tree once and reads each object's flat
 * values through a Values cursor, which throws Bad on malformed data. D3DXBuildHierarchy catches
 * Bad and turns it into an error code. Materials and the tick rate are collected during the same
 * walk: mesh references look up the materials gathered so far, while the tick rate is handed to
 * the sets after the walk.
 */
#include "platform/d3dx9/D3DXMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Carries the reason for a failure from any depth of the walk up to D3DXBuildHierarchy, which
// catches it, so the readers between need no error returns.
struct Bad {
  std::string reason;
};

// Reads an object's flat values in order; every read is checked.
class Values {
 public:
  // Keeps a reference to the object's values, so the object must outlive the cursor. The type name
  // is copied to label error messages.
  explicit Values(const XDataObject& o) : v_(o.values), what_(o.typeName) {}
  double Number() {
    if (at_ >= v_.size() || v_[at_].kind == XValue::kString) throw Bad{what_ + ": values missing"};
    return v_[at_++].number;
  }
  // Beyond a float's range (only in bad files) saturates rather than overflowing the conversion.
  float Float() { return static_cast<float>(std::clamp(Number(), -double(FLT_MAX), double(FLT_MAX))); }
  // Reads a whole number from 0 to UINT32_MAX and checks it against what is left. With 10 values
  // left and perItem 3 the limit is 3.33, so 3 passes and 4 throws. A perItem of 0 skips that
  // check, for counts whose items are not values of this object.
  uint32_t Count(size_t perItem = 1) {
    double n = Number();
    if (n < 0 || n != std::floor(n) || n > double(UINT32_MAX)) throw Bad{what_ + ": bad count"};
    // Each item needs at least perItem further values: a forged count fails here, not in an allocation.
    if (perItem && n > static_cast<double>(v_.size() - at_) / static_cast<double>(perItem))
      throw Bad{what_ + ": count beyond its data"};
    return static_cast<uint32_t>(n);
  }
  // Accepts whole numbers from 0 to limit - 1; a limit of 0 rejects every index. Callers subscript
  // with the result without checking it again.
  uint32_t Index(uint32_t limit) {
    double n = Number();
    if (n < 0 || n >= limit || n != std::floor(n)) throw Bad{what_ + ": index out of range"};
    return static_cast<uint32_t>(n);
  }
  std::string String() {
    if (at_ >= v_.size() || v_[at_].kind != XValue::kString) throw Bad{what_ + ": string missing"};
    return v_[at_++].text;
  }
  D3DXMATRIX Matrix() {
    D3DXMATRIX m;
    // Fills row by row: value 5 goes to m[1][1].
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = Float();
    return m;
  }

 private:
  const std::vector<XValue>& v_;
  std::string what_;
  size_t at_ = 0;
};

bool Is(const XDataObject& o, const XGUID& g) { return o.type == g; }

D3DXMATERIAL ReadMaterial(const XDataObject& o) {
  Values v(o);
  D3DXMATERIAL m;
  // Braces matter here: elements of a braced list are evaluated left to right, so the cursor hands
  // out the components in file order. Function-call parentheses would not promise that.
  m.MatD3D.Diffuse = {v.Float(), v.Float(), v.Float(), v.Float()};
  m.MatD3D.Power = v.Float();
  // Specular and emissive take three values each from the file, so alpha is set to 1 here.
  m.MatD3D.Specular = {v.Float(), v.Float(), v.Float(), 1.0f};
  m.MatD3D.Emissive = {v.Float(), v.Float(), v.Float(), 1.0f};
  for (const auto& c : o.children) {
    if (Is(*c, xguid::kTextureFilename)) m.pTextureFilename = Values(*c).String();
  }
  return m;
}

class Builder {
 public:
  Builder(const XFileData& file, XHierarchy* out) : file_(file), out_(out) {}

  // Top-level objects are handled in file order. A mesh looks up referenced materials in
  // out_->materials while it is being built, so a material has to stand before the mesh that names
  // it.
  void Run() {
    out_->root = std::make_shared<XFrameData>();
    for (const auto& o : file_.objects) {
      if (Is(*o, xguid::kFrame)) {
        out_->root->children.push_back(Frame(*o, 0));
      } else if (Is(*o, xguid::kMesh)) {
        out_->root->meshes.push_back(Mesh(*o));
      } else if (Is(*o, xguid::kAnimationSet)) {
        out_->animationSets.push_back(AnimationSet(*o));
      } else if (Is(*o, xguid::kAnimTicksPerSecond)) {
        ticks_ = Values(*o).Number();
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // rates.
        if (!(ticks_ > 0)) throw Bad{"AnimTicksPerSecond: not positive"};
      } else if (Is(*o, xguid::kMaterial)) {
        out_->materials.push_back(o);
      } else {
        out_->userData.push_back(o);
      }
    }
    // Done after the loop because the rate may stand after the sets in the file. Without one, the
    // default in ticks_ applies.
    for (auto& set : out_->animationSets) set.ticksPerSecond = ticks_;
    // A file with exactly one top-level frame has it as the root, as D3DX does.
    if (out_->root->meshes.empty() && out_->root->children.size() == 1) out_->root = out_->root->children[0];
  }

 private:
  std::shared_ptr<XFrameData> Frame(const XDataObject& o, int depth) {
    // Limits the recursion, and so the stack used by deeply nested input. Top-level frames have
    // depth 0, so depth 64 still passes and 65 throws.
    if (depth > 64) throw Bad{"frames nested too deeply"};
    auto f = std::make_shared<XFrameData>();
    f->name = o.name;
    for (const auto& c : o.children) {
      if (Is(*c, xguid::kFrameTransformMatrix)) f->transform = Values(*c).Matrix();
      else if (Is(*c, xguid::kFrame)) f->children.push_back(Frame(*c, depth + 1));
      else if (Is(*c, xguid::kMesh)) f->meshes.push_back(Mesh(*c));
      else f->userData.push_back(c);
    }
    return f;
  }

  // Reads the polygons first, then the children, and makes triangles last. The order matters
  // because the normals and material lists in the children are counted per original polygon, not
  // per triangle.
  XMeshContainerData Mesh(const XDataObject& o) {
    XMeshContainerData mc;
    mc.name = o.name;
    Values v(o);
    uint32_t nVertices = v.Count(3);
    std::vector<D3DXVECTOR3> positions(nVertices);
    for (auto& p : positions) p = {v.Float(), v.Float(), v.Float()};
    uint32_t nFaces = v.Count(1);
    std::vector<std::vector<uint32_t>> faces(nFaces);
    for (auto& f : faces) {
      uint32_t n = v.Count(1);
      // The fan built at the end needs three corners to give a triangle.
      if (n < 3) throw Bad{"Mesh: face with fewer than three corners"};
      f.resize(n);
      for (auto& i : f) i = v.Index(nVertices);
    }
    auto mesh = std::make_shared<XMesh>();
    mesh->vertices.resize(nVertices);
    for (uint32_t i = 0; i < nVertices; ++i) mesh->vertices[i].position = positions[i];
    // Faces use material 0 unless a material list says otherwise.
    std::vector<uint32_t> faceMaterial(nFaces, 0);
    for (const auto& c : o.children) {
      if (Is(*c, xguid::kMeshNormals)) {
        Values n(*c);
        uint32_t count = n.Count(3);
        std::vector<D3DXVECTOR3> normals(count);
        for (auto& nv : normals) nv = {n.Float(), n.Float(), n.Float()};
        uint32_t faceCount = n.Count(1);
        if (faceCount != nFaces) throw Bad{"MeshNormals: face count differs from the mesh"};
        for (uint32_t f = 0; f < faceCount; ++f) {
          uint32_t corners = n.Count(1);
          if (corners != faces[f].size()) throw Bad{"MeshNormals: corner count differs from the mesh"};
          // Normals are listed per face corner but stored per vertex. Where corners sharing a
          // vertex name different normals, the last one read stays.
          for (uint32_t k = 0; k < corners; ++k) mesh->vertices[faces[f][k]].normal = normals[n.Index(count)];
        }
        mesh->hasNormals = true;
      } else if (Is(*c, xguid::kMeshTextureCoords)) {
        Values t(*c);
        uint32_t count = t.Count(2);
        if (count != nVertices) throw Bad{"MeshTextureCoords: count differs from the vertex count"};
        for (auto& vert : mesh->vertices) {
          vert.u = t.Float();
          vert.v = t.Float();
        }
        mesh->hasTexCoords = true;
      } else if (Is(*c, xguid::kMeshVertexColors)) {
        Values t(*c);
        // Five values per entry: a vertex index and four colour components. Vertices without an
        // entry keep the default colour.
        uint32_t count = t.Count(5);
        for (uint32_t k = 0; k < count; ++k) {
          uint32_t index = t.Index(nVertices);
          float r = t.Float(), g = t.Float(), b = t.Float(), a = t.Float();
          // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.0
          // gives 255. The bytes are then packed as ARGB.
          auto byte = [](float x) { return static_cast<uint32_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
          mesh->vertices[index].color = byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
        }
        mesh->hasColors = true;
      } else if (Is(*c, xguid::kMeshMaterialList)) {
        Values m(*c);
        // No items are required to follow, because the materials are child objects or references
        // rather than values of this list.
        uint32_t nMaterials = m.Count(0);
        uint32_t nIndices = m.Count(1);
        if (nIndices != nFaces && nIndices != 1) throw Bad{"MeshMaterialList: face count differs from the mesh"};
        std::vector<uint32_t> listed(nIndices);
        // With zero materials the limit is still 1, so index 0 is accepted; it then refers to the
        // grey material added below.
        for (auto& index : listed) index = m.Index(std::max<uint32_t>(nMaterials, 1));
        // One index serves every face (also a mesh without faces).
        if (nIndices == 1) std::fill(faceMaterial.begin(), faceMaterial.end(), listed[0]);
        else faceMaterial = listed;
        for (const auto& mat : c->children) {
          if (Is(*mat, xguid::kMaterial)) mc.materials.push_back(ReadMaterial(*mat));
        }
        for (const auto& ref : c->references) {
          for (const auto& mat : out_->materials)
            if (mat->name == ref) mc.materials.push_back(ReadMaterial(*mat));
        }
        // Indices count nested materials first, then referenced ones in reference order. After
        // this check the resize can only shrink the list, dropping materials beyond the declared
        // count.
        if (mc.materials.size() < nMaterials) throw Bad{"MeshMaterialList: materials missing"};
        mc.materials.resize(nMaterials);
      } else if (Is(*c, xguid::kSkinWeights)) {
        Values s(*c);
        XBone bone;
        bone.name = s.String();
        // Two values per influence, an index and a weight. All indices come first, then all
        // weights in the same order, then the offset matrix.
        uint32_t n = s.Count(2);
        bone.vertices.resize(n);
        for (auto& i : bone.vertices) i = s.Index(nVertices);
        bone.weights.resize(n);
        for (auto& w : bone.weights) w = s.Float();
        bone.offset = s.Matrix();
        if (!mc.skin) mc.skin = std::make_shared<XSkinInfo>();
        mc.skin->bones.push_back(std::move(bone));
      } else if (Is(*c, xguid::kXSkinMeshHeader)) {
        // Only maxima for hardware skinning: we skin in software.
      } else if (c->typeName == "VertexDuplicationIndices" || c->typeName == "DeclData" ||
                 c->typeName == "FVFData") {
        // Ours needs neither: vertices are not split or re-declared by the file.
      } else {
        mc.userData.push_back(c);
      }
    }
    if (mc.materials.empty()) {
      // D3DX gives a mesh without materials one grey material.
      D3DXMATERIAL grey;
      grey.MatD3D.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
      mc.materials.push_back(grey);
      // Just one material exists now, so every face has to point at index 0.
      std::fill(faceMaterial.begin(), faceMaterial.end(), 0);
    }
    // Polygons become fans of triangles; adjacency is not computed (0xFFFFFFFF = none).
    for (uint32_t f = 0; f < nFaces; ++f) {
      // Each triangle shares corner 0. A five-cornered face gives (0,1,2), (0,2,3) and (0,3,4),
      // and its material is repeated for each of them.
      for (size_t k = 1; k + 1 < faces[f].size(); ++k) {
        mesh->indices.insert(mesh->indices.end(), {faces[f][0], faces[f][k], faces[f][k + 1]});
        mesh->attributes.push_back(faceMaterial[f]);
      }
    }
    // One entry per triangle edge, which is the same number as there are indices.
    mc.adjacency.assign(mesh->indices.size(), 0xFFFFFFFFu);
    mc.mesh = mesh;
    return mc;
  }

  // Makes one track per Animation child. A reference names the animated frame; a nested frame's
  // name is used only when no name has been found yet.
  XAnimationSetData AnimationSet(const XDataObject& o) {
    XAnimationSetData set;
    set.name = o.name;
    for (const auto& a : o.children) {
      if (!Is(*a, xguid::kAnimation)) continue;
      XAnimationTrack track;
      if (!a->references.empty()) track.frameName = a->references[0];
      for (const auto& c : a->children) {
        if (Is(*c, xguid::kFrame) && track.frameName.empty()) track.frameName = c->name;
        if (Is(*c, xguid::kAnimationOptions)) track.open = Values(*c).Number() == 1;
        if (!Is(*c, xguid::kAnimationKey)) continue;
        Values k(*c);
        double kindValue = k.Number();
        // The range is checked before the conversion, since converting an out-of-range double to
        // an unsigned integer is undefined.
        if (kindValue < 0 || kindValue > 4) throw Bad{"AnimationKey: unknown key type"};
        uint32_t kind = static_cast<uint32_t>(kindValue);
        uint32_t count = k.Count(2);
        for (uint32_t i = 0; i < count; ++i) {
          double tick = k.Number();
          uint32_t n = k.Count(1);
          // The stated size must fit the kind: 4 values for a rotation, 3 for a scale or
          // translation, 16 for a matrix. Otherwise the cursor would drift and misread the
          // following keys.
          if ((kind == 0 && n != 4) || ((kind == 1 || kind == 2) && n != 3) || ((kind == 3 || kind == 4) && n != 16) ||
              kind > 4)
            throw Bad{"AnimationKey: bad key size"};
          if (kind == 0) {
            // The file stores w, x, y, z of the conjugate of the key's rotation: conjugated back, the
            // keys at rest give the frames' own transform matrices.
            float w = k.Float(), x = k.Float(), y = k.Float(), z = k.Float();
            // The components were read into named variables first because the evaluation order of
            // constructor arguments in parentheses is unspecified.
            track.rotations.push_back({tick, D3DXQUATERNION(-x, -y, -z, w)});
          } else if (kind == 1) {
            track.scales.push_back({tick, D3DXVECTOR3{k.Float(), k.Float(), k.Float()}});
          } else if (kind == 2) {
            track.translations.push_back({tick, D3DXVECTOR3{k.Float(), k.Float(), k.Float()}});
          } else {
            // Kinds 3 and 4 both arrive here and are stored as whole matrices.
            track.matrices.push_back({tick, k.Matrix()});
          }
        }
      }
      set.tracks.push_back(std::move(track));
    }
    return set;
  }

  const XFileData& file_;
  XHierarchy* out_;
  double ticks_ = 4800;
};

}  // namespace

// Looks only at the last key of each list, so it relies on keys standing in ascending time; the
// builder keeps file order and does not sort. Rotations ending at 4800 and scales ending at 9600
// give 9600. Without keys the result is 0.
double XAnimationSetData::LastTick() const {
  double last = 0;
  for (const auto& t : tracks) {
    if (!t.rotations.empty()) last = std::max(last, t.rotations.back().first);
    if (!t.scales.empty()) last = std::max(last, t.scales.back().first);
    if (!t.translations.empty()) last = std::max(last, t.translations.back().first);
    if (!t.matrices.empty()) last = std::max(last, t.matrices.back().first);
  }
  return last;
}

// Adds up weighted, transformed copies of each vertex in scratch arrays and writes dest only at
// the end, so a false return leaves dest unchanged. Transforms match bones by position in the
// list. A bone's offset matrix is not read here, so the caller has to include it in the
// transforms.
bool XSkinInfo::UpdateSkinnedMesh(const std::vector<D3DXMATRIX>& boneTransforms, const XMesh& source,
                                  XMesh* dest) const {
  if (boneTransforms.size() < bones.size() || dest->vertices.size() != source.vertices.size()) return false;
  std::vector<D3DXVECTOR3> pos(source.vertices.size()), nrm(source.vertices.size());
  std::vector<D3DXVECTOR3> tan(source.vertices.size()), bin(source.vertices.size());
  std::vector<float> total(source.vertices.size(), 0.0f);
  for (size_t b = 0; b < bones.size(); ++b) {
    const XBone& bone = bones[b];
    for (size_t k = 0; k < bone.vertices.size() && k < bone.weights.size(); ++k) {
      uint32_t i = bone.vertices[k];
      if (i >= source.vertices.size()) return false;
      float w = bone.weights[k];
      D3DXVECTOR3 p, n;
      D3DXVec3TransformCoord(&p, &source.vertices[i].position, &boneTransforms[b]);
      D3DXVec3TransformNormal(&n, &source.vertices[i].normal, &boneTransforms[b]);
      // Weights 0.75 and 0.25 with transformed x values 4 and 8 give 3 + 2 = 5. The sums are not
      // divided by the total weight, so a vertex's weights are expected to add up to 1.
      pos[i] += p * w;
      nrm[i] += n * w;
      // The tangent frame turns with the normal.
      D3DXVECTOR3 tg, bn;
      D3DXVec3TransformNormal(&tg, &source.vertices[i].tangent, &boneTransforms[b]);
      D3DXVec3TransformNormal(&bn, &source.vertices[i].binormal, &boneTransforms[b]);
      tan[i] += tg * w;
      bin[i] += bn * w;
      total[i] += w;
    }
  }
  for (size_t i = 0; i < source.vertices.size(); ++i) {
    // Copies the whole vertex first so that colour and texture coordinates, which skinning does
    // not touch, come along.
    dest->vertices[i] = source.vertices[i];
    if (total[i] > 0) {  // vertices no bone moves stay where they are
      dest->vertices[i].position = pos[i];
      dest->vertices[i].normal = nrm[i];
      dest->vertices[i].tangent = tan[i];
      dest->vertices[i].binormal = bin[i];
    }
  }
  return true;
}

// Builds into a local result and moves it out only on success, so a failed build leaves *out as it
// was. Only Bad is caught; other exceptions, such as a failed allocation, pass to the caller.
HRESULT D3DXBuildHierarchy(const XFileData& file, XHierarchy* out, std::string* error) {
  XHierarchy result;
  try {
    Builder(file, &result).Run();
  } catch (const Bad& b) {
    if (error) *error = b.reason;
    return D3DXERR_INVALIDDATA;
  }
  *out = std::move(result);
  return S_OK;
}

// The parsed file is a local and ends with this call. Objects kept as materials or user data live
// on through shared pointers.
HRESULT D3DXLoadHierarchyFromXInMemory(const void* data, size_t size, XHierarchy* out, std::string* error) {
  XFileData file;
  HRESULT hr = D3DXParseXFile(data, size, &file, error);
  if (FAILED(hr)) return hr;
  return D3DXBuildHierarchy(file, out, error);
}
