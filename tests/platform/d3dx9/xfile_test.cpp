// The X-file reader and hierarchy builder: the three encodings of one model
// agree, user templates are laid out by their declaration, and broken or
// truncated files are refused without reading past their buffer.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

#include "platform/d3dx9/D3DXFile.h"
#include "platform/d3dx9/D3DXMesh.h"
#include "tests/testkit/Sandbox.h"

namespace {

// Feeds X files to the parser and the hierarchy loader, some read from the external test data
// folder by this helper and some built in memory from text or bytes. Well-formed input is checked
// down to meshes, materials, bones, keys and raw template bytes. Damaged input is checked for the
// result code, and its buffers are cut to the exact size so that a read beyond them can be
// detected. The loader runs on top of what the parser produces, so a few tests call the parser or
// the decompressor alone to look at one stage. A file that cannot be opened fails the test and
// comes back as an empty buffer.
std::vector<uint8_t> ReadTestFile(const char* name) {
  auto path = testkit::ExternalTestData() / "x" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes end with the text: no terminating zero is added that a reader could lean on.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Copies the bytes out because fields in packed data may start at any offset, such as 5. The
// caller must make sure that four bytes are there.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
float F32(const std::vector<uint8_t>& b, size_t at) {
  float v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The text form comes first in the list and becomes the reference; the other two are compared with
// it.
TEST(XFile, TheCubeReadsTheSameInTextBinaryAndCompressedForm) {
  XHierarchy reference;
  for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    auto data = ReadTestFile(name);
    XHierarchy h;
    std::string why;
    // The reason string is printed on failure, since the result code alone does not say what the
    // reader objected to.
    ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), S_OK) << why;
    ASSERT_TRUE(h.root);
    EXPECT_EQ(h.root->name, "Root");
    ASSERT_EQ(h.root->children.size(), 1u);
    const auto& cube = *h.root->children[0];
    EXPECT_EQ(cube.name, "Cube");
    ASSERT_EQ(cube.meshes.size(), 1u);
    const auto& mesh = *cube.meshes[0].mesh;
    // Six faces of four corners; corners are not shared between faces, as each face needs its own
    // normals.
    EXPECT_EQ(mesh.vertices.size(), 24u);
    EXPECT_EQ(mesh.indices.size(), 12u * 3u);  // six quads
    EXPECT_TRUE(mesh.hasNormals);
    ASSERT_EQ(cube.meshes[0].materials.size(), 1u);
    EXPECT_NEAR(cube.meshes[0].materials[0].MatD3D.Power, 96.07843f, 1e-3f);
    EXPECT_EQ(h.root->transform._22, 0.0f);  // the exporter's y/z swap
    EXPECT_EQ(h.root->transform._23, 1.0f);
    if (!reference.root) {
      reference = h;
      continue;
    }
    const auto& ref = *reference.root->children[0]->meshes[0].mesh;
    // Indices must agree exactly, while positions get a small tolerance for the decimal rounding
    // of the text form.
    EXPECT_EQ(ref.indices, mesh.indices);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      EXPECT_NEAR(ref.vertices[i].position.x, mesh.vertices[i].position.x, 1e-5f);
      EXPECT_NEAR(ref.vertices[i].position.z, mesh.vertices[i].position.z, 1e-5f);
    }
  }
}

TEST(XFile, OtherExportersModelsRead) {
  {
    auto data = ReadTestFile("test.x");
    XHierarchy h;
    ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h), S_OK);
    EXPECT_EQ(h.root->name, "pCube1");
    const auto& mc = h.root->meshes.at(0);
    EXPECT_TRUE(mc.mesh->hasTexCoords);
    // The literal stands for a dot, two backslashes and the name: the doubled backslash in the
    // file is not folded into one.
    EXPECT_EQ(mc.materials.at(0).pTextureFilename, ".\\\\test.png");  // kept as written
  }
  {
    auto data = ReadTestFile("kwxport_test_cubewithvcolors.x");
    XHierarchy h;
    std::string why;
    ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), S_OK) << why;
    std::vector<const XMeshContainerData*> meshes;
    // The mesh may hang at any depth, so the whole tree is searched. A std::function is used
    // because the lambda has to call itself by name.
    std::function<void(const XFrameData&)> walk = [&](const XFrameData& f) {
      for (const auto& m : f.meshes) meshes.push_back(&m);
      for (const auto& c : f.children) walk(*c);
    };
    walk(*h.root);
    // The collected pointers lead into h and hold as long as h is neither changed nor destroyed.
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(meshes[0]->mesh->hasColors);
    EXPECT_EQ(meshes[0]->mesh->vertices[0].color, 0xFFFF0000u);  // index 0 is red
  }
}

TEST(XFile, SkinnedAnimatedModelGivesBonesAndKeys) {
  auto data = ReadTestFile("anim_test.x");
  XHierarchy h;
  std::string why;
  ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), S_OK) << why;
  // Three top-level frames: the root is the unnamed frame above them.
  EXPECT_EQ(h.root->children.size(), 3u);
  const auto& mc = h.root->children[0]->meshes.at(0);
  ASSERT_TRUE(mc.skin);
  ASSERT_EQ(mc.skin->bones.size(), 4u);
  EXPECT_EQ(mc.skin->bones[0].name, "joint1");
  EXPECT_EQ(mc.skin->bones[3].name, "joint4");
  ASSERT_EQ(h.animationSets.size(), 1u);
  const auto& set = h.animationSets[0];
  EXPECT_EQ(set.name, "cylinder_test");
  EXPECT_EQ(set.ticksPerSecond, 24.0);
  // The last key is at tick 24, and at 24 ticks per second the set lasts one second.
  EXPECT_EQ(set.LastTick(), 24.0);
  ASSERT_FALSE(set.tracks.empty());
  EXPECT_EQ(set.tracks[0].frameName, "pCylinder1");
  EXPECT_EQ(set.tracks[0].rotations.size(), 24u);
  // Each key is a pair of tick and quaternion, so second is the rotation.
  EXPECT_EQ(set.tracks[0].rotations[0].second.w, -1.0f);  // stored w first
}

TEST(XFile, SkinWeightsNamingAVertexOutsideTheMeshAreRefused) {
  auto data = ReadTestFile("malformed_skinweights_oob.x");
  XHierarchy h;
  std::string why;
  EXPECT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), D3DXERR_INVALIDDATA);
  // The reason must name the template, which shows that the file was refused for its weights and
  // not for some other fault.
  EXPECT_NE(why.find("SkinWeights"), std::string::npos) << why;
}

// An MSZIP body of blocks of at most 32 KiB, each a raw deflate stream whose
// dictionary is the block before it (as the format's writers make them).
std::vector<uint8_t> CompressXBody(const std::vector<uint8_t>& body, size_t blockSize) {
  // The result is a four-byte total, then for each block its inflated size, its packed size, the
  // letters CK and the deflate data. A block must not exceed 32 KiB, the reach of the deflate
  // window, and both sizes must fit 16 bits.
  std::vector<uint8_t> out;
  // Low byte first: 32768 is written as 00 80.
  auto put16 = [&out](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  // The total counts the 16-byte file header too, although the header is not part of this body:
  // 70000 bytes of text are announced as 70016.
  uint32_t total = uint32_t(body.size() + 16);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(total >> (8 * i)));
  for (size_t at = 0; at < body.size(); at += blockSize) {
    size_t n = std::min(blockSize, body.size() - at);
    z_stream z{};
    // Negative window bits make zlib write raw deflate data, without its own header and checksum.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The dictionary is the uncompressed text of the previous block and has to be set before the
    // first deflate call. Every block but the last is full, so going back blockSize bytes stays
    // within the body.
    if (at > 0) deflateSetDictionary(&z, body.data() + at - blockSize, uInt(blockSize));
    // With deflateBound as the room, a single call with Z_FINISH can complete the stream, which
    // the check for Z_STREAM_END relies on.
    std::vector<uint8_t> packed(deflateBound(&z, uLong(n)) + 16);
    // The cast is needed because next_in may be declared non-const; deflate does not write to its
    // input.
    z.next_in = const_cast<Bytef*>(body.data() + at);
    z.avail_in = uInt(n);
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // avail_out is the room left over, so this cuts the buffer to the bytes written.
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    put16(uint32_t(n));
    // The packed size includes the two letters CK that follow it.
    put16(uint32_t(packed.size() + 2));
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

TEST(XFile, ACompressedFileOfSeveralBlocksReadsBackWhole) {
  auto text = ReadTestFile("test_cube_text.x");
  // The 16 bytes of header are skipped below, which needs a file longer than that.
  ASSERT_GT(text.size(), 16u);
  // Comment lines first, so that the file spans three blocks and each later
  // block starts with text it can only take from the block before it.
  std::vector<uint8_t> body;
  const std::string comment = "// a line of comment that repeats, to fill blocks: 0123456789 abcdefghij\n";
  while (body.size() < 70000) body.insert(body.end(), comment.begin(), comment.end());
  // The header of the text file is left out, since the new file gets its own that announces
  // compressed text.
  body.insert(body.end(), text.begin() + 16, text.end());
  std::vector<uint8_t> file = Bytes("xof 0303tzip0032");
  auto packed = CompressXBody(body, 32768);
  file.insert(file.end(), packed.begin(), packed.end());

  std::vector<uint8_t> inflated;
  // The decompressor is tried alone first, on the data after the header, so that a failure can be
  // told apart from one in the parser.
  ASSERT_EQ(D3DXDecompressXFileBody(packed.data(), packed.size(), &inflated), S_OK);
  // Compared inside EXPECT_TRUE so that a mismatch does not print some 70000 bytes.
  EXPECT_TRUE(inflated == body);
  XHierarchy h;
  std::string why;
  ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(file.data(), file.size(), &h, &why), S_OK) << why;
  ASSERT_TRUE(h.root);
  ASSERT_EQ(h.root->children.size(), 1u);
  ASSERT_EQ(h.root->children[0]->meshes.size(), 1u);
  EXPECT_EQ(h.root->children[0]->meshes[0].mesh->vertices.size(), 24u);
}

// The test does not demand failure for every length; it demands an answer without a crash, and a
// root wherever the loader reports success.
TEST(XFile, EveryTruncationOfABinaryOrCompressedFileFailsCleanly) {
  for (const char* name : {"test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    auto full = ReadTestFile(name);
    for (size_t n = 0; n < full.size(); ++n) {
      // A copy of exactly n bytes, so reading past it is a heap overflow a sanitizer sees.
      std::vector<uint8_t> part(full.begin(), full.begin() + n);
      XHierarchy h;
      HRESULT hr = D3DXLoadHierarchyFromXInMemory(part.data(), part.size(), &h);
      if (SUCCEEDED(hr)) {
        // Only a cut at the end of a whole top-level object may still read.
        EXPECT_TRUE(h.root) << n;
      }
    }
  }
}

TEST(XFile, CorruptedBytesNeverLeadPastTheBuffer) {
  // Every byte of the binary and compressed cubes in turn set to values that
  // make counts, token ids and block sizes wrong; the reader must answer each.
  for (const char* name : {"test_cube_binary.x", "test_cube_compressed.x"}) {
    SCOPED_TRACE(name);
    auto full = ReadTestFile(name);
    // The first 16 bytes are the header and stay as they are, so the damage always falls in the
    // data behind it.
    for (size_t at = 16; at < full.size(); ++at) {
      for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
        std::vector<uint8_t> bad = full;
        bad[at] = value;
        XHierarchy h;
        HRESULT hr = D3DXLoadHierarchyFromXInMemory(bad.data(), bad.size(), &h);
        // Success is allowed because some bytes, such as those of a coordinate, can change and
        // still leave a readable file. Any other code or an exception would fail.
        EXPECT_TRUE(hr == S_OK || hr == D3DXERR_INVALIDDATA) << at;
      }
    }
  }
}

// Each row is small but claims something its data does not support, so the reader must check a
// number before it allocates, multiplies or indexes with it.
TEST(XFile, ForgedCountsAndSizesAreRefused) {
  struct Row {
    const char* what;
    std::string text;
  };
  const std::string head = "xof 0303txt 0032\n";
  // The vertex count 4000000000 still fits 32 bits, but at 12 bytes a position its size does not,
  // so a 32-bit product would wrap. The count 8.9e26 does not fit at all, and converting such a
  // float to a 32-bit integer has no defined result in C++.
  const Row rows[] = {
      {"no header", "xof 03"},
      {"unknown format", "xof 0303abc 0032\n"},
      {"bad float size", "xof 0303txt 0016\n"},
      {"vertex count beyond data", head + "Mesh m { 4000000000; 1;2;3;; 1; 3;0,0,0;; }"},
      {"face index beyond vertices", head + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"},
      {"unterminated object", head + "Frame f { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }"},
      {"short matrix", head + "Frame f { FrameTransformMatrix { 1,0,0; } }"},
      {"unterminated string", head + "Frame f { Mesh m { \"abc } }"},
      {"stray angle bracket", head + "Frame f { > }"},
      {"material list naming a missing material",
       head + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 2; 1; 1;; } }"},
      {"material count past 32 bits",
       head + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 8.9e26; 1; 0;; } }"},
      {"template array dimension past 32 bits",
       head + "template T { <00000000-0000-0000-0000-000000000001> DWORD a[66666666666666666666666666666]; }"},
      {"negative template array dimension",
       head + "template T { <00000000-0000-0000-0000-000000000001> DWORD a[-3]; }"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto data = Bytes(row.text);
    XHierarchy h;
    // Any failure code will do here; the rows differ in the stage at which they are refused.
    EXPECT_TRUE(FAILED(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h)));
  }
}

TEST(XFile, OddButConsistentDataReadsInLittleTime) {
  const std::string head = "xof 0303txt 0032\n";
  {
    // A mesh without faces whose material list gives the one index for all of them.
    auto data = Bytes(head + "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 0;;\n"
                             " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }");
    XHierarchy h;
    std::string why;
    ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), S_OK) << why;
    // No faces means no indices, yet the mesh and its one material are kept.
    EXPECT_TRUE(h.root->meshes.at(0).mesh->indices.empty());
    EXPECT_EQ(h.root->meshes.at(0).materials.size(), 1u);
  }
  {
    // Templates that take no values, nested as arrays of each other: 8^16 instances if laid out one by one.
    std::string text = head + "template L0 { <11111111-0000-0000-0000-000000000000> }\n";
    // Each level is an array of eight of the level below. The extra zero for i below 10 keeps the
    // last group of the id at twelve digits.
    for (int i = 1; i <= 16; ++i)
      text += "template L" + std::to_string(i) + " { <11111111-0000-0000-0000-0000000000" +
              (i < 10 ? "0" : "") + std::to_string(i) + "> array L" + std::to_string(i - 1) + " a[8]; }\n";
    text += "L16 { 1;2;3;4;5;6;7;8; }\n";
    auto data = Bytes(text);
    // The parser is called without the hierarchy builder, as the question is how the object's
    // bytes are laid out.
    XFileData f;
    std::string why;
    ASSERT_EQ(D3DXParseXFile(data.data(), data.size(), &f, &why), S_OK) << why;
    ASSERT_EQ(f.objects.size(), 1u);
    EXPECT_EQ(f.objects[0]->bytes.size(), 32u);  // laid out without the template: eight DWORDs
  }
}

TEST(XFile, ForgedCompressedBlocksAreRefused) {
  const uint8_t header[] = {'x', 'o', 'f', ' ', '0', '3', '0', '3', 'b', 'z', 'i', 'p', '0', '0', '3', '2'};
  struct Row {
    const char* what;
    std::vector<uint8_t> body;
  };
  // The bodies follow the layout that CompressXBody writes. In the second row the block claims 200
  // packed bytes while four remain in the file.
  const Row rows[] = {
      {"huge total size", {0xFF, 0xFF, 0xFF, 0x7F, 4, 0, 4, 0, 'C', 'K', 3, 0}},
      {"block longer than the file", {0x20, 0, 0, 0, 16, 0, 200, 0, 'C', 'K', 3, 0}},
      {"no CK signature", {0x20, 0, 0, 0, 16, 0, 4, 0, 'X', 'Y', 3, 0}},
      {"block inflating to more than announced", {0x11, 0, 0, 0, 1, 0, 4, 0, 'C', 'K', 3, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> data(header, header + 16);
    data.insert(data.end(), row.body.begin(), row.body.end());
    XFileData f;
    EXPECT_EQ(D3DXParseXFile(data.data(), data.size(), &f), D3DXERR_INVALIDDATA);
  }
}

TEST(XFile, UserDataIsLaidOutByItsTemplate) {
  const std::string text =
      "xof 0303txt 0032\n"
      "template MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n"
      " array STRING names[nMaterials];\n}\n"
      "template ObjTransform { <DC2BED6E-02A4-41C5-98E9-A38269DE0459> FLOAT v[9]; }\n"
      "template EvKey { <11111111-2222-3333-4444-555555555555> DWORD time; DWORD kind; DWORD value; }\n"
      "template Events { <46787183-A277-4CCB-B4FB-FA4ECA5676F6> STRING set; DWORD stop; DWORD n; array EvKey keys[n]; }\n"
      "ObjTransform { 2;2;2; 0;90;0; 1;0;0;; }\n"
      "Events { \"walk\"; 1; 2; 10;0;7;, 20;3;9;; }\n"
      "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
      "  MeshMaterialName { 2; \"skin\", \"cloth\"; }\n"
      "}\n";
  auto data = Bytes(text);
  XHierarchy h;
  std::string why;
  ASSERT_EQ(D3DXLoadHierarchyFromXInMemory(data.data(), data.size(), &h, &why), S_OK) << why;
  // Just the two top-level objects end up here; MeshMaterialName sits inside the mesh and is found
  // with that mesh below.
  ASSERT_EQ(h.userData.size(), 2u);
  XGUID transform, events, names;
  // The three calls cover an id in capitals, one in braces and one in small letters; all must give
  // the same value as the templates in the text.
  XGUID::Parse("DC2BED6E-02A4-41C5-98E9-A38269DE0459", &transform);
  XGUID::Parse("{46787183-A277-4CCB-B4FB-FA4ECA5676F6}", &events);
  XGUID::Parse("dc475f64-b932-4f21-95d2-9254b8d0157d", &names);

  const auto& t = *h.userData[0];
  EXPECT_EQ(t.type, transform);
  // Nine floats of four bytes.
  ASSERT_EQ(t.bytes.size(), 36u);
  EXPECT_EQ(F32(t.bytes, 0), 2.0f);  // whole numbers still become FLOATs
  // Byte 16 is element 4 of the array, the 90 in the second group of three.
  EXPECT_EQ(F32(t.bytes, 16), 90.0f);
  EXPECT_EQ(F32(t.bytes, 24), 1.0f);

  const auto& e = *h.userData[1];
  EXPECT_EQ(e.type, events);
  // Strings are stored in place with their terminating zero and nothing is padded: 5 bytes for
  // walk, 8 for stop and n, and two keys of 12 bytes make 37.
  ASSERT_EQ(e.bytes.size(), 5u + 8u + 24u);
  EXPECT_STREQ(reinterpret_cast<const char*>(e.bytes.data()), "walk");
  EXPECT_EQ(U32(e.bytes, 5), 1u);
  EXPECT_EQ(U32(e.bytes, 9), 2u);
  // The first key starts at 5 + 8 = 13. Its third field is 8 bytes on, at 21, and the second key
  // starts at 13 + 12 = 25.
  EXPECT_EQ(U32(e.bytes, 13), 10u);
  EXPECT_EQ(U32(e.bytes, 21), 7u);
  EXPECT_EQ(U32(e.bytes, 25), 20u);

  const auto& mc = h.root->meshes.at(0);
  ASSERT_EQ(mc.userData.size(), 1u);
  EXPECT_EQ(mc.userData[0]->type, names);
  const auto& b = mc.userData[0]->bytes;
  // The count takes 4 bytes, skin with its zero 5 and cloth with its zero 6, so the second name
  // starts at byte 9.
  ASSERT_EQ(b.size(), 4u + 5u + 6u);
  EXPECT_EQ(U32(b, 0), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "skin");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 9), "cloth");
  // A mesh without a material list gets one grey material.
  ASSERT_EQ(mc.materials.size(), 1u);
  EXPECT_EQ(mc.materials[0].MatD3D.Diffuse.r, 0.5f);
}

TEST(XFile, SoftwareSkinningBlendsByWeight) {
  XMesh source;
  source.vertices.resize(2);
  source.vertices[0].position = {1, 0, 0};
  source.vertices[1].position = {0, 1, 0};
  XSkinInfo skin;
  XBone a, b;
  // Vertex 0 follows bone a alone; vertex 1 is shared, half to a and half to b, so the weights of
  // each vertex add up to 1.
  a.vertices = {0, 1};
  a.weights = {1.0f, 0.5f};
  a.offset = kIdentityMatrix;
  b.vertices = {1};
  b.weights = {0.5f};
  b.offset = kIdentityMatrix;
  // The order matters: the matrices passed below are matched to the bones by position.
  skin.bones = {a, b};
  D3DXMATRIX moveX, moveY;
  D3DXMatrixTranslation(&moveX, 2, 0, 0);
  D3DXMatrixTranslation(&moveY, 0, 4, 0);
  XMesh dest = source;
  ASSERT_TRUE(skin.UpdateSkinnedMesh({moveX, moveY}, source, &dest));
  // Full weight on the first bone: 1 + 2 = 3.
  EXPECT_EQ(dest.vertices[0].position.x, 3.0f);
  EXPECT_EQ(dest.vertices[1].position.x, 1.0f);  // half of +2
  EXPECT_EQ(dest.vertices[1].position.y, 3.0f);  // 1 + half of +4
  // One matrix for two bones is refused, as the second bone would have to read past the end of the
  // list.
  EXPECT_FALSE(skin.UpdateSkinnedMesh({moveX}, source, &dest));  // too few bone matrices
}

}  // namespace
