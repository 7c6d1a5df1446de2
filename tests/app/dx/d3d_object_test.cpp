// X objects: loading with material names, tags and flags, the file's own
// transform and event data, drawing by key, fading, duplication, animation
// sets with cross-fades, event keys and the stop at the end of a set.

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "app/dx/D3DObject.h"
#include "app/dx/DirectSound.h"
#include "tests/testkit/SoundWriter.h"
#include "tests/app/dx/DxFixture.h"

namespace {

// Writes small text .x models into the model folder, loads them with D3DObject::Load and checks
// the frames, meshes, animation and sounds that come out. Quad, Material and Model build the text,
// WriteX puts the templates in front and saves it, and LoadOk hands back the object. The tests
// then set public fields or flags, call Update so that they take effect, and read matrices,
// vertices, draw records, event calls or the log. The loader knows an event block by its
// template's GUID, not by its name, as the ObjShort test shows.
const char* kTemplates =
    "xof 0303txt 0032\n"
    "template MeshMaterialName {\n <DC475F64-B932-4f21-95D2-9254B8D0157D>\n DWORD nMaterials;\n"
    " array STRING names[nMaterials];\n}\n"
    "template ObjTransform { <DC2BED6E-02A4-41C5-98E9-A38269DE0459> FLOAT v[9]; }\n"
    "template ObjEvents { <46787183-A277-4CCB-B4FB-FA4ECA5676F6> STRING set; DWORD stop; DWORD n;"
    " array DWORD keys[n][3]; }\n";

// A quad of two triangles, one material per triangle.
std::string Quad(const std::string& name, const std::string& materials, int count = 2) {
  // With two materials, triangle 0 takes material 0 and triangle 1 takes material 1; with one,
  // both triangles take material 0. The caller must pass as many Material blocks as count says.
  std::string faces = count == 2 ? "2; 0,1;;" : "2; 0,0;;";
  return "Mesh " + name + " { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;;\n"
         "  MeshMaterialList { " + std::to_string(count) + "; " + faces + "\n" + materials + " }\n}\n";
}

// The exact spelling matters: later tests search for the text that an untextured material m gives,
// so a change of spacing here breaks their replace calls. An empty texture leaves the
// TextureFilename block out.
std::string Material(const std::string& name, const std::string& texture = "") {
  std::string m = "Material " + name + " { 1;1;1;1;; 10; 0;0;0;; 0;0;0;;";
  if (!texture.empty()) m += " TextureFilename { \"" + texture + "\"; }";
  return m + " }\n";
}

class ObjectTest : public DxTest {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the bodies may use
  // D3dapp->Device without checking it.
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_EQ(SetDevice(), S_OK);
  }
  std::string WriteX(const std::string& name, const std::string& body) {
    auto path = testkit::ProgramFolder() / "model" / name;
    testkit::WriteBytes(path, std::string(kTemplates) + body);
    return path.string();
  }
  // A failed load prints the log but does not end the test, so callers must ASSERT the returned
  // pointer before they use it.
  std::shared_ptr<D3DObject> LoadOk(const std::string& path) {
    std::shared_ptr<D3DObject> o;
    EXPECT_EQ(D3DObject::Load(&o, path.c_str()), S_OK) << testkit::LogText();
    return o;
  }
};

// A material's name can come from the part after # in its texture's file name, from the Material
// block itself, or from a MeshMaterialName block, which overrides the Material block's name. A
// leading @ sets the material's flag to 1.
TEST_F(ObjectTest, MaterialsAreNamedFromTagsMaterialsAndNameDataLastOneWinning) {
  WriteImage("wood.png", 4, 4);
  WriteImage("@water.png", 4, 4);
  std::filesystem::create_directories(testkit::ProgramFolder() / "model");
  std::filesystem::copy_file(testkit::ProgramFolder() / "image" / "wood.png",
                             testkit::ProgramFolder() / "model" / "wood.png");
  std::filesystem::copy_file(testkit::ProgramFolder() / "image" / "@water.png",
                             testkit::ProgramFolder() / "model" / "@water.png");
  // wood#floor.png loads wood.png and names the material floor. #glass.png has nothing before the
  // #, so it gives a name and no texture. @water.png keeps its @ in the name of the file that is
  // loaded.
  std::string body = "Frame Root {\n" +
                     Quad("tagged", Material("", "wood#floor.png") + Material("", "@water.png")) +
                     Quad("named", Material("red") + Material("", "#glass.png")) +
                     Quad("renamed", Material("a") + Material("b") +
                                         "") +
                     "}\n";
  // The third mesh also carries a name object with more strings than materials.
  body.insert(body.rfind("}\n}"), " MeshMaterialName { 3; \"x\", \"y\", \"z\"; }\n");
  auto o = LoadOk(WriteX("Mats.x", body));
  ASSERT_TRUE(o);
  EXPECT_EQ(*o->Name, "Mats.x");
  auto tagged = o->RootFrame->MeshContainer;
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->MaterialNames[0], "floor");
  EXPECT_TRUE(tagged->Textures[0]);
  EXPECT_EQ(tagged->MaterialFlags[0], 0);
  EXPECT_FALSE(tagged->MaterialNames[1]);
  EXPECT_TRUE(tagged->Textures[1]);
  EXPECT_EQ(tagged->MaterialFlags[1], 1);
  EXPECT_EQ(tagged->Materials[0].MatD3D.Ambient.r, 1.0f);  // ambient = diffuse
  auto named = tagged->Next;
  EXPECT_EQ(named->MaterialNames[0], "red");
  EXPECT_EQ(named->MaterialNames[1], "glass");
  EXPECT_FALSE(named->Textures[1]);
  auto renamed = named->Next;
  EXPECT_EQ(renamed->MaterialNames[0], "x");
  EXPECT_EQ(renamed->MaterialNames[1], "y");

  // Key 1 draws only the '@' material, key 0 the others, −1 everything.
  auto& device = *D3dapp->Device;
  o->Update(0);
  struct Row {
    int key;
    size_t draws;
  };
  // Six materials with one triangle each make six draws for key −1. Only the water material is
  // flagged, which leaves five draws for key 0 and one for key 1.
  for (Row row : {Row{-1, 6u}, Row{0, 5u}, Row{1, 1u}}) {
    SCOPED_TRACE(row.key);
    // Records pile up from draw to draw, so each row must start from an empty list.
    device.DrawRecords().clear();
    device.BeginScene();
    EXPECT_EQ(DrawFrame(o->RootFrame, row.key), S_OK);
    device.EndScene();
    EXPECT_EQ(device.DrawRecords().size(), row.draws);
  }
  // Find takes the bare file name, ignores case, and gives null for a name that is not loaded.
  EXPECT_EQ(D3DObject::Find("MATS.X"), o.get());
  EXPECT_EQ(D3DObject::Find("other"), nullptr);
}

TEST_F(ObjectTest, FailuresLogAndGiveNoObject) {
  // Starting from a live object shows that a failed load clears the caller's pointer instead of
  // leaving the old object in it.
  std::shared_ptr<D3DObject> o = std::make_shared<D3DObject>();
  std::string missing = (testkit::ProgramFolder() / "model" / "none.x").string();
  EXPECT_EQ(D3DObject::Load(&o, missing.c_str()), E_FAIL);
  EXPECT_FALSE(o);
  EXPECT_NE(testkit::LogText().find("D3DObject::Load: E_FAIL \"" + missing + "\""), std::string::npos);

  // Bones joint3 and joint4 of this exporter's file name frames it never wrote.
  auto anim = testkit::ExternalTestData() / "x" / "anim_test.x";
  EXPECT_EQ(D3DObject::Load(&o, anim.string().c_str()), E_FAIL);
  auto oob = testkit::ExternalTestData() / "x" / "malformed_skinweights_oob.x";
  EXPECT_EQ(D3DObject::Load(&o, oob.string().c_str()), D3DXERR_INVALIDDATA);
  EXPECT_FALSE(o);
}

TEST_F(ObjectTest, TheFilesTransformIsTheBaseOfTheWorldMatrix) {
  auto o = LoadOk(WriteX("T.x", "ObjTransform { 2;2;2; 0;90;0; 1;2;3;; }\nFrame Root { " +
                                    Quad("q", Material("m"), 1) + "}\n"));
  ASSERT_TRUE(o);
  D3DXVECTOR3 v, x(1, 0, 0);
  D3DXVec3TransformCoord(&v, &x, &o->BaseMatrix);  // scaled by 2, turned 90° about y, moved
  // The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, −2) and moved by (1, 2, 3), which
  // gives (1, 2, 1). Any other order of the three steps would land elsewhere.
  EXPECT_NEAR(v.x, 1.0f, 1e-4f);
  EXPECT_NEAR(v.y, 2.0f, 1e-4f);
  EXPECT_NEAR(v.z, 1.0f, 1e-4f);
  o->Position = {10, 0, 0};
  // Position is a plain field, so the flag has to ask the next Update for a rebuild; a step of
  // zero seconds is enough to do it.
  o->Flags |= D3DObject::kRebuildWorld;
  o->Update(0);
  // The file's base moves x by 1 and the object by 10, so both the world matrix and the root
  // frame's combined matrix must show 11.
  EXPECT_NEAR(o->WorldMatrix._41, 11.0f, 1e-4f);
  EXPECT_NEAR(o->RootFrame->CombinedTransformationMatrix._41, 11.0f, 1e-4f);
  EXPECT_EQ(o->Flags & (D3DObject::kRebuildWorld | D3DObject::kUpdateFrames), 0u);
}

TEST_F(ObjectTest, FadingKeepsTheFirstColoursAndDuplicatesAreIndependent) {
  auto o = LoadOk(WriteX("F.x", "Frame Root { " + Quad("q", Material("m"), 1) + "}\n"));
  ASSERT_TRUE(o);
  auto mc = o->RootFrame->MeshContainer;
  EXPECT_FALSE(mc->Mesh->hasColors);
  // The alpha is clamped to 255. The mesh has no colours yet, so this first call adds them, as
  // opaque white.
  EXPECT_EQ(mc->SetAlpha(300), S_OK);
  EXPECT_EQ(mc->Alpha, 255);
  EXPECT_TRUE(mc->Mesh->hasColors);
  EXPECT_EQ(mc->Mesh->vertices[0].color, 0xFFFFFFFFu);
  mc->Mesh->vertices[1].color = 0x80FF0000u;
  mc->KeptColors.clear();
  mc->Alpha = 0;  // force a re-read of the current colours
  mc->SetAlpha(255);
  mc->SetAlpha(128);
  // Each vertex's own alpha is scaled by 128/255: 0xFF becomes 0x80, and 0x80 becomes 128 × 128 /
  // 255 = 64, which is 0x40. Red, green and blue stay as they were.
  EXPECT_EQ(mc->Mesh->vertices[0].color, 0x80FFFFFFu);
  EXPECT_EQ(mc->Mesh->vertices[1].color, 0x40FF0000u);

  auto copy = o->Duplicate();
  ASSERT_TRUE(copy);
  // The alpha travels as a number inside the callback's void pointer; it is not an address. Alpha
  // 0 on the copy must leave the original's vertices alone, so the two meshes can't share them.
  EnumMeshContainers(copy->RootFrame, SetMeshAlphaCallback, reinterpret_cast<void*>(intptr_t(0)));
  EXPECT_EQ(copy->RootFrame->MeshContainer->Mesh->vertices[0].color, 0x00FFFFFFu);
  EXPECT_EQ(mc->Mesh->vertices[0].color, 0x80FFFFFFu);
  // The alpha is worked out from the kept colour 0x80, not from the faded 0x40, so repeated fades
  // lose nothing to rounding.
  mc->SetAlpha(255);
  EXPECT_EQ(mc->Mesh->vertices[1].color, 0x80FF0000u);  // back exactly
}

class AnimatedObjectTest : public ObjectTest {
 protected:
  // At 30 ticks a second, Walk runs 30 ticks, or 1 s, and moves Bone from x = 0 to 10; jump runs 9
  // ticks, or 0.3 s, and moves it from y = 0 to 5. The times in the tests below depend on these
  // two lengths. The events text goes in ahead of the frames.
  std::string Model(const std::string& events) {
    return "AnimTicksPerSecond { 30; }\n" + events +
           "Frame Root { Frame Bone { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n" +
           Quad("q", Material("m"), 1) +
           "} }\n"
           "AnimationSet Walk { Animation { {Bone} AnimationKey { 2; 2; 0;3;0,0,0;;, 30;3;10,0,0;;; } } }\n"
           "AnimationSet jump { Animation { {Bone} AnimationKey { 2; 2; 0;3;0,0,0;;, 9;3;0,5,0;;; } } }\n";
  }
  // hasKey tells the call at the end of a set, which comes with a null key, from a real key whose
  // kind and value are 0.
  struct Call {
    std::string set;
    bool hasKey;
    uint32_t kind, value;
  };
  std::vector<Call> calls;
  // The callback holds a pointer to the fixture and fills its calls list, so a listened object
  // must not be updated once the fixture is gone.
  void Listen(D3DObject& o) {
    o.EventFunction = [this](D3DObject*, const char* set, const D3DObjectEventKey* key, void*) {
      calls.push_back({set, key != nullptr, key ? key->kind : 0, key ? key->value : 0});
    };
  }
  // Steps like a game running at 30 frames a second. Rounding keeps a product such as 0.1 × 30
  // from losing a frame: 0.1 s gives 3 updates and 1.2 s gives 36.
  static void Run(D3DObject& o, double seconds) {
    for (int i = 0; i < int(std::lround(seconds * 30)); ++i) o.Update(1.0 / 30);
  }
};

TEST_F(AnimatedObjectTest, EventKeysReachTheOwnerAndAStoppingSetHoldsItsLastPose) {
  // The three numbers of a key are its time, kind and value. The second block names Walk again,
  // without a stop or keys, and must not replace the first, whose stop and two keys are checked
  // below.
  auto o = LoadOk(WriteX("A.x", Model("ObjEvents { \"Walk\"; 1; 2; 6,5,42, 12,0,7;; }\n"
                                      "ObjEvents { \"Walk\"; 0; 0; }\n")));
  ASSERT_TRUE(o);
  ASSERT_TRUE(o->AnimationController);
  EXPECT_EQ(o->NumSets, 2);
  // The map holds names in lower case, which lets WALK find the set, while the calls to the owner
  // still carry the file's spelling.
  EXPECT_EQ(o->SetMap.at("walk"), 0);
  EXPECT_TRUE(o->Flags & D3DObject::kEventKeys);
  Listen(*o);
  ASSERT_EQ(o->SetAnimation("WALK", 1.0), S_OK);  // the first choice never fades
  D3DXTRACK_DESC d;
  o->AnimationController->GetTrackDesc(o->CurrentTrack, &d);
  EXPECT_EQ(d.Weight, 1.0f);
  // These 36 updates run past Walk's one-second length, so both keys and the end of the set fall
  // inside this call.
  Run(*o, 1.2);
  // Kind 5 and the silent sound key (no sound device here) go to the owner, then the end key.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, 5u);
  EXPECT_EQ(calls[0].value, 42u);
  EXPECT_EQ(calls[1].kind, 0u);
  EXPECT_EQ(calls[1].value, 7u);
  EXPECT_FALSE(calls[2].hasKey);
  EXPECT_EQ(calls[2].set, "Walk");
  o->AnimationController->GetTrackDesc(o->CurrentTrack, &d);
  EXPECT_FALSE(d.Enable);
  EXPECT_EQ(o->TrackActive[o->CurrentTrack], 0);
  auto bone = o->RootFrame->FirstChild;
  ASSERT_EQ(bone->Name, "Bone");
  EXPECT_GT(bone->TransformationMatrix._41, 9.0f);  // held near the end
  float held = bone->TransformationMatrix._41;
  // Fifteen more updates must neither move the bone nor report the end a second time.
  Run(*o, 0.5);
  EXPECT_EQ(bone->TransformationMatrix._41, held);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(AnimatedObjectTest, SetsLoopOrStopByTheirBlocksAndTheObjectsStopBits) {
  {
    // The object has blocks, none for "jump": it loops.
    auto o = LoadOk(WriteX("B.x", Model("ObjEvents { \"Walk\"; 1; 0; }\n")));
    ASSERT_TRUE(o);
    // The bit is set to show that it has no say once the file brings an event block, even one for
    // another set.
    o->Flags |= D3DObject::kStopAtEnd;
    Listen(*o);
    ASSERT_EQ(o->SetAnimation("jump", 0), S_OK);
    Run(*o, 1.0);
    D3DXTRACK_DESC d;
    o->AnimationController->GetTrackDesc(o->CurrentTrack, &d);
    EXPECT_TRUE(d.Enable);
    // jump lasts 0.3 s, so one second passes its end at 0.3, 0.6 and 0.9.
    EXPECT_GE(calls.size(), 3u);  // the end key each lap
  }
  {
    // No blocks at all: the stop bits decide.
    auto o = LoadOk(WriteX("C.x", Model("")));
    ASSERT_TRUE(o);
    o->Flags |= D3DObject::kStopAtEnd;
    // Sets can also be chosen by number; 1 is jump. It ends after 0.3 s, so the track must be off
    // well before the second is over.
    ASSERT_EQ(o->SetAnimation(1, 0), S_OK);
    Run(*o, 1.0);
    D3DXTRACK_DESC d;
    o->AnimationController->GetTrackDesc(o->CurrentTrack, &d);
    EXPECT_FALSE(d.Enable);
  }
}

TEST_F(AnimatedObjectTest, CrossFadesLastAtMostOnePeriod) {
  auto o = LoadOk(WriteX("D.x", Model("")));
  ASSERT_TRUE(o);
  ASSERT_EQ(o->SetAnimation(0, 0), S_OK);
  Run(*o, 0.5);
  int old = o->CurrentTrack;
  ASSERT_EQ(o->SetAnimation(1, 0.5), S_OK);  // jump's period is 0.3 s
  EXPECT_NE(o->CurrentTrack, old);
  // The old track stops counting as active as soon as the new set is chosen, although it stays
  // enabled in the controller until the fade is over.
  EXPECT_EQ(o->TrackActive[old], 0);
  EXPECT_EQ(o->TrackActive[o->CurrentTrack], 1);
  // The half second asked for is cut to jump's 0.3 s, so 0.15 s is half of the fade and the weight
  // is 0.5. An uncut fade would stand at 0.3 here.
  o->Update(0.15);
  D3DXTRACK_DESC d;
  o->AnimationController->GetTrackDesc(o->CurrentTrack, &d);
  EXPECT_NEAR(d.Weight, 0.5f, 1e-3f);
  o->AnimationController->GetTrackDesc(old, &d);
  EXPECT_TRUE(d.Enable);
  EXPECT_EQ(d.Speed, 0.0f);  // frozen while it fades
  // The total is now 0.35 s, past the 0.3 s fade, so the old track must be switched off.
  o->Update(0.2);
  o->AnimationController->GetTrackDesc(old, &d);
  EXPECT_FALSE(d.Enable);

  testkit::ResetLog();
  // An unknown name gives E_FAIL and a number out of range gives D3DERR_INVALIDCALL; both log the
  // object's name and the set asked for, joined by a colon.
  EXPECT_EQ(o->SetAnimation("run", 0), E_FAIL);
  EXPECT_NE(testkit::LogText().find("D3DObject::SetAnimation: E_FAIL \"D.x:run\""), std::string::npos);
  EXPECT_EQ(o->SetAnimation(7, 0), D3DERR_INVALIDCALL);
  EXPECT_NE(testkit::LogText().find("\"D.x:7\""), std::string::npos);
}

TEST_F(AnimatedObjectTest, UpdatesAdvanceInThirtiethsOfASecond) {
  auto o = LoadOk(WriteX("E.x", Model("")));
  ASSERT_TRUE(o);
  double before = o->AnimationController->GetTime();
  // 0.05 s is not a whole number of thirtieths: it is one step and half of another. The clock must
  // still move by the full 0.05, so the remainder may not be dropped. No set has been chosen, and
  // time runs all the same.
  o->Update(0.05);
  EXPECT_NEAR(o->AnimationController->GetTime() - before, 0.05, 1e-9);
  EXPECT_NEAR(o->AnimationTime, 0.05, 1e-9);
  o->Update(0);  // nothing to apply: no step
  EXPECT_NEAR(o->AnimationController->GetTime() - before, 0.05, 1e-9);
}

TEST_F(AnimatedObjectTest, TimesThatAreNotANumberOrHugeAreGuarded) {
  auto o = LoadOk(WriteX("N.x", Model("ObjEvents { \"Walk\"; 0; 1; 6,5,1;; }\n")));
  ASSERT_TRUE(o);
  Listen(*o);
  ASSERT_EQ(o->SetAnimation("walk", 0), S_OK);
  o->Update(0.5);
  double time = o->AnimationController->GetTime();
  // Adding any of these to a running time would spoil it for good, since no later step could bring
  // it back to a finite value. Both clocks must therefore stay where the first update left them.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    o->Update(bad);
    EXPECT_EQ(o->AnimationTime, 0.5);
    EXPECT_EQ(o->AnimationController->GetTime(), time);
  }
  // A huge finite time is not walked in 1/30 s steps: it takes no time and the clock moves by all of it.
  size_t before = calls.size();
  auto start = std::chrono::steady_clock::now();
  // Walked in steps of 1/30 s, 1e7 seconds would need 300 million steps and 1e300 would never end,
  // so the two-second limit below shows that no such walk takes place.
  o->Update(1e7);
  o->Update(1e300);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_DOUBLE_EQ(o->AnimationController->GetTime(), time + 1e7 + 1e300);
  EXPECT_GT(calls.size(), before);  // the looping set's key still fires
}

TEST_F(AnimatedObjectTest, ReleasingAnObjectTakesTheDirect3DLockBeforeTheXObjectLock) {
  WriteImage("lock.png", 4, 4);
  std::filesystem::create_directories(testkit::ProgramFolder() / "model");
  std::filesystem::copy_file(testkit::ProgramFolder() / "image" / "lock.png",
                             testkit::ProgramFolder() / "model" / "lock.png");
  std::string body = Model("");
  // The 45 characters replaced are the 44 of the untextured block and the newline that Material
  // puts after it. With a texture, the object holds a device resource when it is released.
  body.replace(body.find("Material m { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; }"), 45,
               "Material m { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; TextureFilename { \"lock.png\"; } }");
  auto o = LoadOk(WriteX("L.x", body));
  ASSERT_TRUE(o);
  // While the device's destruction would hold the Direct3D lock, a release on
  // another thread must wait without holding the X-object lock (the device's
  // destruction takes it next): the other order deadlocks.
  std::unique_lock d3d(D3DLock());
  std::atomic<bool> released{false};
  // The thread uses o and released by reference, so it must be joined before they go. No ASSERT
  // may stand between here and the join: its early return would destroy a running thread, which
  // ends the program.
  std::thread releaser([&] {
    o.reset();
    released = true;
  });
  // Gives the other thread time to get as far as the Direct3D lock and wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // try_lock never waits, so this thread can't deadlock while it holds the Direct3D lock. A lock
  // that is gained has to be given back at once, as the release needs it next.
  bool xFree = XObjectLock().try_lock();
  if (xFree) XObjectLock().unlock();
  // This must come before the join: the releasing thread is waiting for this lock, and joining it
  // first would hang.
  d3d.unlock();
  releaser.join();
  EXPECT_TRUE(xFree) << "the release holds the X-object lock while it waits for the Direct3D lock";
  EXPECT_TRUE(released);
}

TEST_F(AnimatedObjectTest, DuplicatesStartStillAndOutliveTheirOriginal) {
  WriteImage("skin.png", 4, 4);
  std::filesystem::create_directories(testkit::ProgramFolder() / "model");
  std::filesystem::copy_file(testkit::ProgramFolder() / "image" / "skin.png",
                             testkit::ProgramFolder() / "model" / "skin.png");
  std::string body = Model("ObjEvents { \"Walk\"; 1; 1; 6,5,1;; }\n");
  body.replace(body.find("Material m { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; }"), 45,
               "Material m { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; TextureFilename { \"skin.png\"; } }");
  auto o = LoadOk(WriteX("G.x", body));
  ASSERT_TRUE(o);
  ASSERT_EQ(o->SetAnimation(0, 0), S_OK);
  Run(*o, 0.1);
  auto copy = o->Duplicate();
  ASSERT_TRUE(copy);
  // The original is playing Walk at this point, but the copy must start with both tracks off.
  for (uint32_t t = 0; t < 2; ++t) {
    D3DXTRACK_DESC d;
    copy->AnimationController->GetTrackDesc(t, &d);
    EXPECT_FALSE(d.Enable);
  }
  EXPECT_EQ(copy->TrackActive[0] + copy->TrackActive[1], 0);
  auto texture = copy->RootFrame->FirstChild->MeshContainer->Textures[0].get();
  ASSERT_NE(texture, nullptr);
  // One reference belongs to the original and one to the copy; the raw pointer here adds none.
  // Releasing the original must bring the count to 1 and not free the texture.
  EXPECT_EQ(texture->RefCount(), 2);
  o.reset();
  EXPECT_EQ(texture->RefCount(), 1);
  // The copy's keys are its own: its events still arrive after the original is gone.
  Listen(*copy);
  ASSERT_EQ(copy->SetAnimation("walk", 0), S_OK);
  Run(*copy, 0.5);
  // Guards the index below, as an empty list would be read out of bounds.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].value, 1u);
}

TEST_F(AnimatedObjectTest, EventSoundsGoWithTheObjectsThatUseThem) {
  SetManualMixing(true);
  ASSERT_EQ(CreateDirectSound(nullptr), S_OK);
  testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "se007.wav",
                      testkit::WavFile(1, 8000, 16, testkit::Pcm16({1, 2, 3, 4})));
  // Kind 0 is a sound key, and its value 7 picks se007.wav. Two keys with the same sound still get
  // a buffer each, hence the counts of 2.
  std::string path = WriteX("S.x", Model("ObjEvents { \"Walk\"; 1; 2; 6,0,7, 12,0,7;; }\n"));
  // Loading the same file again and again would show a leaked buffer as a count above 2 in the
  // next round.
  for (int round = 0; round < 3; ++round) {
    auto o = LoadOk(path);
    ASSERT_TRUE(o);
    EXPECT_EQ(Dsound->Buffers.size(), 2u);  // one per key
    auto copy = o->Duplicate();
    ASSERT_TRUE(copy);
    EXPECT_EQ(Dsound->Buffers.size(), 2u);  // shared by the copy
    o.reset();
    // The copy still sounds its keys.
    ASSERT_EQ(Dsound->Buffers.size(), 2u);
    EXPECT_NE(copy->EventTable->at("Walk")->keys[0].sound->Buffer, nullptr);
    copy.reset();
    EXPECT_TRUE(Dsound->Buffers.empty()) << "round " << round;
  }
  // Device destruction releases the contents; the object's own end gives nothing back twice.
  auto o = LoadOk(path);
  auto copy = o->Duplicate();
  // Both objects are still held by the test, so this empties them without ending them. The resets
  // that follow then run on objects whose sounds are already gone.
  ReleaseAllObjects();
  EXPECT_TRUE(Dsound->Buffers.empty());
  o.reset();
  copy.reset();
  DestroyDirectSound();
  // Manual mixing is a global setting, so it is put back for the tests that follow.
  SetManualMixing(false);
}

}  // namespace

namespace {

TEST_F(ObjectTest, AMeshOfManyMaterialsWritesItsVerticesOnceForAllOfThem) {
  std::string materials;
  for (int i = 0; i < 4; ++i) materials += Material("m" + std::to_string(i));
  std::string mesh =
      "Mesh q { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 4; 3;0,1,2;, 3;0,2,3;, 3;0,1,3;, 3;1,2,3;;\n"
      "  MeshMaterialList { 4; 4; 0,1,2,3;;\n" + materials + " }\n}\n";
  auto o = LoadOk(WriteX("M.x", "Frame Root {\n" + mesh + "}\n"));
  ASSERT_TRUE(o);
  auto& device = *D3dapp->Device;
  device.DrawRecords().clear();
  device.BeginScene();
  ASSERT_EQ(o->Render(), S_OK);
  device.EndScene();
  ASSERT_EQ(device.DrawRecords().size(), 4u);
  // The first record's buffer is the reference for the others: the vertices are written once, and
  // each material only draws its own triangle from them.
  std::shared_ptr<IDirect3DVertexBuffer9> shared = device.DrawRecords()[0].stream0;
  ASSERT_TRUE(shared);
  for (const DrawRecord& r : device.DrawRecords()) {
    EXPECT_FALSE(r.userMemory) << "a copy of the vertices per material";
    EXPECT_EQ(r.stream0, shared);
    EXPECT_EQ(r.primitiveCount, 1u);
    // A draw names the mesh's whole range of four vertices, although its one triangle uses three
    // of them.
    EXPECT_EQ(r.vertexCount, 4u);
  }
  // Nothing stays bound for the next draw.
  std::shared_ptr<IDirect3DVertexBuffer9> bound;
  uint32_t offset = 0, stride = 0;
  device.GetStreamSource(0, &bound, &offset, &stride);
  EXPECT_FALSE(bound);
  std::shared_ptr<IDirect3DIndexBuffer9> indices;
  device.GetIndices(&indices);
  EXPECT_FALSE(indices);
}

TEST_F(ObjectTest, SkinnedMeshesAreSkinnedInSoftwareAndDrawnWithAnIdentityWorld) {
  // The bone frame moves x by 5. The weights tie vertices 0 and 1 fully to it, through an identity
  // offset matrix, and leave vertex 2 without a bone.
  std::string body =
      "Frame Root {\n"
      " Frame Bone { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1;; } }\n"
      " Mesh skin { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
      "  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n"
      "  SkinWeights { \"Bone\"; 2; 0,1; 1.0,1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
      " }\n"
      "}\n";
  auto o = LoadOk(WriteX("S.x", body));
  ASSERT_TRUE(o);
  auto mc = o->RootFrame->MeshContainer;
  ASSERT_TRUE(mc && mc->SkinInfo);
  ASSERT_EQ(mc->BoneMatrices.size(), 1u);
  o->Position = {0, 0, 1};
  o->Flags |= D3DObject::kRebuildWorld;
  o->Update(0);
  auto& device = *D3dapp->Device;
  device.DrawRecords().clear();
  device.BeginScene();
  ASSERT_EQ(o->Render(), S_OK);
  device.EndScene();
  ASSERT_EQ(device.DrawRecords().size(), 1u);
  D3DMATRIX world;
  device.GetTransform(D3DTS_WORLD, &world);
  // The skinned vertices already contain the object's world matrix. Drawing them with that matrix
  // again would move them twice.
  EXPECT_EQ(D3DXMATRIX(world), D3DXMATRIX(kIdentityMatrix));
  const auto& r = device.DrawRecords()[0];
  ASSERT_EQ(r.stride, 32u);  // position, normal, texture coordinates
  ASSERT_TRUE(r.stream0);
  void* bytes = nullptr;
  ASSERT_EQ(r.stream0->Lock(0, 0, &bytes, D3DLOCK_READONLY), S_OK);
  // The three vertices of eight floats are copied out because the locked pointer may not be used
  // after Unlock.
  std::vector<float> copy(static_cast<const float*>(bytes), static_cast<const float*>(bytes) + 3 * 8);
  r.stream0->Unlock();
  const float* v = copy.data();
  // Vertex 0 starts at the origin: the bone adds 5 to x and the object's position adds 1 to z.
  // Eight floats further on, vertex 1 starts at x = 1 and ends at 6.
  EXPECT_FLOAT_EQ(v[0], 5.0f);  // vertex 0 moved by the bone and the object
  EXPECT_FLOAT_EQ(v[2], 1.0f);
  EXPECT_FLOAT_EQ(v[8], 6.0f);  // vertex 1
  EXPECT_FLOAT_EQ(v[16], 0.0f);  // vertex 2 has no weight: it stays
  EXPECT_EQ(mc->SourceMesh->vertices[0].position.x, 0.0f);  // the source is untouched

  // Destroying the application lets go of everything the object holds.
  DestroyD3DApplication();
  // The test's own pointer keeps the object alive, but its contents must be gone with the
  // application.
  EXPECT_FALSE(o->RootFrame);
  EXPECT_FALSE(o->AnimationController);
}

}  // namespace

namespace {

TEST_F(AnimatedObjectTest, ShortEventAndNameDataIsRefusedWithoutReadingPastIt) {
  // The event template here declares no keys, so a count of 5 has no data behind it.
  std::string body = Model("ObjShort { \"Walk\"; 1; 5; }\n");
  // ObjShort carries the same GUID as ObjEvents, so the loader takes it for event data; only the
  // keys array is absent from its layout.
  body = "template ObjShort { <46787183-A277-4CCB-B4FB-FA4ECA5676F6> STRING set; DWORD stop; DWORD n; }\n" + body;
  // The block claims four names and brings one. It goes inside the mesh, ahead of the material
  // list, and its name must still win over the material's own m.
  body.insert(body.find("MeshMaterialList"), "MeshMaterialName { 4; \"only\"; }\n");
  auto o = LoadOk(WriteX("H.x", body));
  ASSERT_TRUE(o);
  // Refusing the only event block leaves the object without a table, but the load itself succeeds.
  EXPECT_FALSE(o->EventTable);
  EXPECT_NE(testkit::LogText().find("D3DObject::LoadEvents: E_FAIL \"Walk\""), std::string::npos);
  auto mc = o->RootFrame->FirstChild->MeshContainer;
  EXPECT_EQ(mc->MaterialNames[0], "only");
}

}  // namespace

namespace {

TEST(AddVertexElement, AppendsAtTheEndOfStreamZeroUnlessTheUsageIsThere) {
  // Stream 7 and offset 99 are deliberately wrong, to show that the function sets both itself.
  auto element = [](uint8_t type, uint8_t usage, uint8_t index) {
    return D3DVERTEXELEMENT9{7, 99, type, D3DDECLMETHOD_DEFAULT, usage, index};
  };
  std::vector<D3DVERTEXELEMENT9> d = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                      D3DDECL_END()};
  EXPECT_EQ(AddVertexElement(d, element(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0)), 0);
  EXPECT_EQ(AddVertexElement(d, element(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1)), 0);
  EXPECT_EQ(AddVertexElement(d, element(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0)), 0);  // already there
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[2].Usage, D3DDECLUSAGE_COLOR);
  // The position takes 12 bytes and the texture coordinates 8, so the colour starts at 20; being 4
  // bytes long, it puts the next element at 24.
  EXPECT_EQ(d[2].Offset, 20);
  EXPECT_EQ(d[2].Stream, 0) << "always stream 0, whatever the element said";
  EXPECT_EQ(d[3].Usage, D3DDECLUSAGE_TEXCOORD);
  EXPECT_EQ(d[3].UsageIndex, 1);
  EXPECT_EQ(d[3].Offset, 24);
  // The end marker must stay last, as it is what closes the declaration.
  EXPECT_EQ(d[4].Stream, 0xFF);

  // An empty declaration takes the element at offset 0; a full one takes nothing more.
  std::vector<D3DVERTEXELEMENT9> empty = {D3DDECL_END()};
  AddVertexElement(empty, element(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].Offset, 0);
  std::vector<D3DVERTEXELEMENT9> full;
  // Fills all places but one and leaves that one for the end marker. No tangent is among the
  // elements, so only the lack of room can turn the next one away.
  for (uint8_t i = 0; i + 1u < MAXD3DDECLLENGTH; ++i)
    full.push_back({0, uint16_t(4 * i), D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, i});
  full.push_back(D3DDECL_END());
  AddVertexElement(full, element(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0));
  EXPECT_EQ(full.size(), size_t(MAXD3DDECLLENGTH));
}

}  // namespace
