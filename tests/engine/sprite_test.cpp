// Sprite playback (frames, frame times, moves, events, sounds, the end of a
// script), the live list's once-a-frame passes and flat drawing.

#include <cmath>
#include <cstring>

#include "app/dx/DirectSound.h"
#include "platform/dsound/SoundDevice.h"
#include "tests/engine/SpriteFixture.h"
#include "tests/testkit/SoundWriter.h"

namespace {

// The frames a sprite shows, stepping by dt until it stops playing or after n updates.
std::vector<int> Frames(ISprite& sprite, double dt, int n) {
  // Choosing an animation shows its first frame at once, so the list starts with the current frame
  // before time has moved. Repeats in a row are folded into one entry, so a script showing the
  // same frame twice running would list it once.
  std::vector<int> frames{sprite.CurrentFrame};
  for (int i = 0; i < n && (sprite.Flags & SPRITE_PLAYING); ++i) {
    sprite.Update(dt);
    if (frames.back() != sprite.CurrentFrame) frames.push_back(sprite.CurrentFrame);
  }
  return frames;
}

struct FramesCase {
  const char* script;
  std::vector<int> frames;
};

TEST_F(SpriteTest, PatternsShowTheirFramesInOrder) {
  const FramesCase cases[] = {
      {"p1-4", {1, 2, 3, 4}}, {"p-3", {1, 2, 3}},         {"p5 2-4 s10 p9", {5, 2, 3, 4, 9}},
      {"p1 x 2", {1, 2}},     {"p3 (missing) 4", {3, 4}}, {"p1 #", {-1}},
      {"P7,8", {7, 8}},
  };
  for (const auto& c : cases) {
    WriteSprite("f", Simple({{"a", c.script}}));
    auto sprite = CreateSprite("f", 1);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->SetAnimation(0, "A", SPRITE_VISIBLE | SPRITE_PLAYING));
    // A step of 7 ms is shorter than the shortest frame time used here, 10 ms, so no frame is
    // jumped over. 200 steps make 1.4 s, plenty for each script to reach its end.
    EXPECT_EQ(Frames(*sprite, 0.007, 200), c.frames) << c.script;
    EXPECT_FALSE(sprite->Flags & SPRITE_PLAYING) << c.script;
  }
}

TEST_F(SpriteTest, AFreshSpriteShowsFrameZeroAndAChosenOneItsFirstFrameAtOnce) {
  WriteSprite("f", Simple({{"a", "p6 7"}}));
  auto sprite = CreateSprite("f", 1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->CurrentFrame, 0);
  EXPECT_EQ(sprite->ScaleX, 1.0f);
  EXPECT_EQ(sprite->Color, 0xFFFFFFFFu);
  EXPECT_EQ(sprite->Filter, 1u);
  EXPECT_EQ(sprite->BlendMode, kSpriteTextureBlend);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  EXPECT_EQ(sprite->CurrentFrame, 6);
  EXPECT_EQ(sprite->AnimationName, "a");
  // Without the playing flag nothing is shown.
  ASSERT_TRUE(sprite->SetAnimation(0, "a", 0));
  // The value -1 stands for no frame, which differs from the frame 0 of a sprite that has had no
  // animation chosen.
  EXPECT_EQ(sprite->CurrentFrame, -1);
  // An unknown name leaves the sprite as it was.
  sprite->CurrentFrame = 3;
  // A failed lookup has to come before the sprite is changed. The frame was set to 3 by hand so
  // that a reset to -1 or to the first frame would show.
  EXPECT_FALSE(sprite->SetAnimation(0, "nope", SPRITE_PLAYING));
  EXPECT_EQ(sprite->CurrentFrame, 3);
  EXPECT_EQ(sprite->AnimationName, "a");
}

TEST_F(SpriteTest, FramesChangeEveryFrameTime) {
  WriteSprite("t", Simple({{"a", "s100 p1-4"}}));
  auto sprite = CreateSprite("t", 1);
  ASSERT_NE(sprite, nullptr);
  EXPECT_DOUBLE_EQ(sprite->GetAnimationLength("a"), 0.4);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  // A null name asks for the animation now chosen, so it works after SetAnimation.
  EXPECT_DOUBLE_EQ(sprite->GetAnimationLength(nullptr), 0.4);
  EXPECT_EQ(sprite->GetAnimationLength("unknown"), 0.0);
  // The elapsed times add up to 0.09, 0.11, 0.205, 0.305 and 0.395 s, and frames change at 0.1,
  // 0.2 and 0.3. Time left over from a step has to be carried along, or the uneven steps would
  // drift away from these frames.
  const std::pair<double, int> steps[] = {{0.09, 1}, {0.02, 2}, {0.095, 3}, {0.1, 4}, {0.09, 4}};
  for (auto [dt, frame] : steps) {
    EXPECT_TRUE(sprite->Update(dt));
    EXPECT_EQ(sprite->CurrentFrame, frame);
  }
  EXPECT_TRUE(sprite->Flags & SPRITE_PLAYING);
  sprite->Update(0.02);  // past 0.4 s
  EXPECT_FALSE(sprite->Flags & SPRITE_PLAYING);
  EXPECT_EQ(sprite->CurrentFrame, 4);
}

TEST_F(SpriteTest, TheEndCallsEndCallbackOnceAndLoopsOnlyWithTheLoopFlag) {
  WriteSprite("e", Simple({{"a", "p1 2"}}));
  auto sprite = CreateSprite("e", 1);
  ASSERT_NE(sprite, nullptr);
  int ends = 0;
  double overshoot = -1;
  sprite->EndCallback = [&](ISprite&, double over) {
    ++ends;
    overshoot = over;
    return true;
  };
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  // The script lasts 40 ms and the third step reaches 45, so the callback hears of 5 ms too much.
  // The remaining seven steps must not call it again, as the playing flag is gone.
  for (int i = 0; i < 10; ++i) sprite->Update(0.015);
  EXPECT_EQ(ends, 1);
  EXPECT_NEAR(overshoot, 0.005, 1e-9);
  EXPECT_EQ(sprite->CurrentFrame, 2);
  EXPECT_FALSE(sprite->Flags & SPRITE_PLAYING);

  ends = 0;
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_LOOP));
  // The step is a little over one frame time, so each update crosses exactly one frame boundary.
  // Every second update crosses the end at 40 ms, which makes three ends in six updates, with the
  // surplus carried into the next round.
  std::vector<int> frames = Frames(*sprite, 0.0201, 6);
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(ends, 3);
  EXPECT_TRUE(sprite->Flags & SPRITE_PLAYING);

  // A callback that says stop ends the update with false.
  sprite->EndCallback = [](ISprite&, double) { return false; };
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_LOOP));
  EXPECT_FALSE(sprite->Update(1.0));
  // Saying no at the end stops this update but keeps the sprite and its file. Saying no from an
  // event callback goes further and deletes the sprite.
  EXPECT_NE(sprite->Data, nullptr);
}

TEST_F(SpriteTest, ScriptsWithoutFrameTimeDoNotHangALoopingUpdate) {
  // These scripts use up no time in different ways: a frame time of zero, a time without a
  // pattern, nothing at all, a pattern without frames and a script thrown out as bad. Looping over
  // them until the step is used up would never finish.
  for (const char* script : {"s0 p1 2", "s100", "", "p", "q#"}) {
    WriteSprite("z", Simple({{"a", script}}));
    auto sprite = CreateSprite("z", 1);
    ASSERT_NE(sprite, nullptr);
    int ends = 0;
    // The callback gives in after 100 ends, so a loop that runs wild through it shows up as a
    // failed check instead of a hung test.
    sprite->EndCallback = [&](ISprite&, double) { return ++ends < 100; };
    ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_LOOP)) << script;
    EXPECT_TRUE(sprite->Update(0.5)) << script;
    EXPECT_LT(ends, 5) << script;
  }
}

TEST_F(SpriteTest, SpaMovesSpreadOverThePatternInWholePixels) {
  WriteSprite("m", Simple({{"a", "p1 2 3 m30,-9 p4 5"}, {"b", "p1 2 3 m10,0"}}));
  auto sprite = CreateSprite("m", 1);
  ASSERT_NE(sprite, nullptr);
  sprite->Position = D3DXVECTOR3(100, 50, 0);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  // The move is split over the three frames, 30 / 3 = 10 and -9 / 3 = -3, and the first share is
  // applied as soon as the animation is chosen: 100 + 10 and 50 - 3.
  EXPECT_EQ(sprite->Position.x, 110);
  EXPECT_EQ(sprite->Position.y, 47);
  sprite->Update(0.021);
  EXPECT_EQ(sprite->Position.x, 120);
  sprite->Update(0.021);
  EXPECT_EQ(sprite->Position.x, 130);
  EXPECT_EQ(sprite->Position.y, 41);
  // The step stays in force for the next pattern, which has no move of its own.
  sprite->Update(0.021);
  EXPECT_EQ(sprite->CurrentFrame, 4);
  EXPECT_EQ(sprite->Position.x, 140);

  // 10 over 3 frames: 3 pixels a frame, truncated.
  sprite->Position = D3DXVECTOR3(0, 0, 0);
  sprite->Flags = 0;
  ASSERT_TRUE(sprite->SetAnimation(0, "b", SPRITE_PLAYING | SPRITE_FLIP_X));
  for (int i = 0; i < 3; ++i) sprite->Update(0.021);
  // Three shares of 3 pixels, taken away under the flip flag: one when the animation is chosen and
  // one for each of the next two frames. The third update merely runs past the end and adds
  // nothing, and the tenth pixel is lost to the truncation.
  EXPECT_EQ(sprite->Position.x, -9);  // mirrored
}

TEST_F(SpriteTest, SpxMovesAccumulateInTheThreeDOffset) {
  WriteSprite("x", Simple({{"a", "p1 2 m1,2.5,-4"}}, "SPX5"));
  auto sprite = CreateSprite("x", 1);
  ASSERT_NE(sprite, nullptr);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_FLIP_X));
  sprite->Update(0.021);
  // Once both frames have been shown the whole move has been added, fractions included. Unlike the
  // whole-pixel moves, x keeps its sign under the flip flag and Position isn't touched.
  EXPECT_FLOAT_EQ(sprite->Offset3D.x, 1);
  EXPECT_FLOAT_EQ(sprite->Offset3D.y, 2.5);
  EXPECT_FLOAT_EQ(sprite->Offset3D.z, -4);
  EXPECT_EQ(sprite->Position.x, 0);
}

TEST_F(SpriteTest, EventsFireBetweenFramesAndALargeStepRunsSkippedPatterns) {
  WriteSprite("ev", Simple({{"a", "p1 x 2 m4,0 p3 b 4 p5 c"}, {"once", "p1 2 3 4"}}));
  auto sprite = CreateSprite("ev", 1);
  ASSERT_NE(sprite, nullptr);
  std::vector<std::pair<int, int>> events;  // (event, frame when it fired)
  sprite->EventCallback = [&](ISprite& s, int event) {
    events.emplace_back(event, s.CurrentFrame);
    return true;
  };
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  EXPECT_TRUE(events.empty());
  sprite->Update(0.021);
  // The event fires while frame 1 is still current, before frame 2 replaces it, so a callback that
  // looks at the sprite sees the frame the event was written after.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{23, 1}}));
  EXPECT_EQ(sprite->CurrentFrame, 2);
  events.clear();
  sprite->Update(1.0);
  // One step of a second runs over the rest of the script, yet both events fire in order, each
  // with the frame in front of it as the current one. The last has no frame after it and still
  // fires before the script ends.
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 3}, {2, 5}}));
  EXPECT_EQ(sprite->Position.x, 10);  // the step of 2 stays in force for the later patterns
  EXPECT_EQ(sprite->CurrentFrame, 5);
  EXPECT_FALSE(sprite->Flags & SPRITE_PLAYING);

  // An update callback sees the scaled time and can stop the update.
  ASSERT_TRUE(sprite->SetAnimation(0, "once", SPRITE_PLAYING));
  sprite->TimeScale = 2;
  double seen = 0;
  sprite->UpdateCallback = [&](ISprite&, double step) {
    seen = step;
    return false;
  };
  // The scaled step is 0.015 × 2 = 0.03 s, which is past the 20 ms of frame 1. Frame 2 would be
  // showing if the callback were asked after the frames had moved.
  EXPECT_FALSE(sprite->Update(0.015));
  EXPECT_DOUBLE_EQ(seen, 0.03);
  EXPECT_EQ(sprite->CurrentFrame, 1);  // stopped before the frames moved on
}

TEST_F(SpriteTest, AnEventCallbackThatSaysNoDeletesItsSprite) {
  WriteSprite("d", Simple({{"a", "p1 k 2"}}));
  auto sprite = CreateSprite("d", 1);
  ASSERT_NE(sprite, nullptr);
  sprite->EventCallback = [](ISprite&, int) { return false; };
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  EXPECT_EQ(LiveSpriteList().size(), 1u);
  EXPECT_FALSE(sprite->Update(0.021));
  // Deleting empties the sprite and takes it off the live list, but the object lives on as long as
  // the test's pointer does. It was the last user of its file, so that is unloaded too.
  EXPECT_EQ(sprite->Data, nullptr);
  EXPECT_EQ(LiveSpriteList().size(), 0u);
  EXPECT_EQ(FindLoadedSpriteData(GetFilePath(file_kind::kSprite, "d")), nullptr);
  // Callers may still hold a deleted sprite, so updating it must report false and touch nothing,
  // and the passes below must cope with a list it has left.
  EXPECT_FALSE(sprite->Update(0.021));
  UpdateSprites(0.1);
  DrawSprites();
  EXPECT_TRUE(Draws().empty());
}

TEST_F(SpriteTest, UpdateSpritesSkipsOwnedSpritesAndThoseMadeDuringThePass) {
  WriteSprite("u", Simple({{"a", "p1 2 3"}}));
  auto free = CreateSprite("u", 1);
  auto owned = CreateSprite("u", 1);
  ASSERT_NE(free, nullptr);
  ASSERT_NE(owned, nullptr);
  ASSERT_TRUE(free->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  ASSERT_TRUE(owned->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  // A non-zero Managed means that an owner advances the sprite, so the pass must leave its frame
  // alone.
  owned->Managed = 1;
  std::shared_ptr<ISprite> made;
  // The callback adds to the live list while the pass is walking it. The new sprite may not be
  // advanced until the next pass, and the walk must survive the list growing under it.
  free->UpdateCallback = [&](ISprite&, double) {
    if (!made) {
      made = CreateSprite("u", 1);
      made->SetAnimation(0, "a", SPRITE_PLAYING);
    }
    return true;
  };
  UpdateSprites(0.021);
  EXPECT_EQ(free->CurrentFrame, 2);
  EXPECT_EQ(owned->CurrentFrame, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->CurrentFrame, 1);
  UpdateSprites(0.021);
  EXPECT_EQ(made->CurrentFrame, 2);

  // Zero time only clears the drawn marks.
  free->Drawn = owned->Drawn = true;
  // The pass with zero time moves no frames and clears the mark on the owned sprite as well, even
  // though it skips that one when it advances playback.
  UpdateSprites(0);
  EXPECT_FALSE(free->Drawn);
  EXPECT_FALSE(owned->Drawn);
  EXPECT_EQ(free->CurrentFrame, 3);
}

TEST_F(SpriteTest, AnUpdateCallbackMayDropAnotherSpriteDuringThePass) {
  WriteSprite("u", Simple({{"a", "p1 2 3"}}));
  auto first = CreateSprite("u", 1);
  auto second = CreateSprite("u", 1);
  first->SetAnimation(0, "a", SPRITE_PLAYING);
  second->SetAnimation(0, "a", SPRITE_PLAYING);
  // This destroys a sprite that the pass may not have reached yet, so the walk can't rely on every
  // sprite it started with still being alive.
  first->UpdateCallback = [&](ISprite&, double) {
    second.reset();
    return true;
  };
  UpdateSprites(0.021);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(LiveSpriteList().size(), 1u);
}

TEST_F(SpriteTest, CopyStateTakesTheFileAndPlaybackAlong) {
  WriteSprite("c", Simple({{"a", "p1 2 3"}}));
  auto source = CreateSprite("c", 1);
  ASSERT_TRUE(source->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  source->Update(0.021);
  source->OwnerSlots[5] = 42;
  auto copy = std::make_shared<ISprite>();
  copy->CopyState(*source);
  // The file is shared, not loaded again, and the copy takes over the serial and owner slots too,
  // so the serial doesn't tell a copy from its source.
  EXPECT_EQ(copy->Data, source->Data);
  EXPECT_EQ(copy->Serial, source->Serial);
  EXPECT_EQ(copy->OwnerSlots[5], 42);
  EXPECT_EQ(copy->CurrentFrame, 2);
  copy->Update(0.021);
  // The copy starts 21 ms into the script, so another 21 ms takes it to 42 ms and frame 3. The
  // source stays on frame 2, which shows that playback state is separate once copied.
  EXPECT_EQ(copy->CurrentFrame, 3);
  EXPECT_EQ(source->CurrentFrame, 2);
}

// ---- drawing ----

struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// If the recorded stride or size doesn't fit, the vertices stay zero but their number is kept. The
// position checks then fail with readable values and nothing is read past the recorded bytes.
std::vector<Vertex> VerticesOf(const DrawRecord& r) {
  std::vector<Vertex> out(r.vertexCount);
  if (r.stride == sizeof(Vertex) && r.vertices.size() >= out.size() * sizeof(Vertex))
    std::memcpy(out.data(), r.vertices.data(), out.size() * sizeof(Vertex));
  return out;
}

TEST_F(SpriteTest, DrawPlacesTheFramesPartsAndWidensTheBounds) {
  testkit::SpriteFileLayout layout = Simple({{"a", "p2"}});
  layout.parts.push_back({0, 2, 0, 16, 10, 6, 20, 30});  // a second part of frame 2
  WriteSprite("dr", layout);
  auto sprite = CreateSprite("dr", 1);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  sprite->Position = D3DXVECTOR3(100, 200, 0);
  sprite->ScaleX = 2;
  sprite->Color = 0x80FFFFFF;
  Draws().clear();
  DrawSprites();
  ASSERT_EQ(Draws().size(), 2u);
  auto v = VerticesOf(Draws()[0]);
  ASSERT_EQ(v.size(), 4u);
  // The part is 16 wide with its offset at -8, so a ScaleX of 2 puts the left edge 16 before the
  // position. The half pixel lines texels up with pixels, as Direct3D 9 has pixel centres on whole
  // coordinates. Vertex 0 is the top left corner and 3 the bottom right.
  EXPECT_FLOAT_EQ(v[0].x, 100 - 16 - 0.5f);
  EXPECT_FLOAT_EQ(v[0].y, 200 - 4 - 0.5f);
  EXPECT_FLOAT_EQ(v[3].x, 100 + 16 - 0.5f);
  EXPECT_FLOAT_EQ(v[3].y, 200 + 4 - 0.5f);
  EXPECT_FLOAT_EQ(v[0].u, 8 / 64.0f);  // frame 2's source starts at x 8 of a 64-wide texture
  EXPECT_FLOAT_EQ(v[3].u, 24 / 64.0f);
  EXPECT_EQ(v[0].color, 0x80FFFFFFu);
  // The bounds are in whole pixels without the half-pixel shift, and they join both parts: left
  // and top come from the first, right and bottom from the second, whose lower edge is 200 + 30 +
  // 6 = 236.
  EXPECT_EQ(sprite->Bounds.left, 84);
  EXPECT_EQ(sprite->Bounds.top, 196);
  EXPECT_EQ(sprite->Bounds.right, 160);  // second part: 100 + 2 × (20 + 10)
  EXPECT_EQ(sprite->Bounds.bottom, 236);
  EXPECT_TRUE(sprite->Drawn);

  // Drawn once a frame; the zero-time pass clears the mark.
  DrawSprites();
  EXPECT_EQ(Draws().size(), 2u);
  UpdateSprites(0);
  DrawSprites();
  EXPECT_EQ(Draws().size(), 4u);

  // Hidden and owner-managed sprites are left to their owners.
  Draws().clear();
  UpdateSprites(0);
  sprite->Flags &= ~SPRITE_VISIBLE;
  DrawSprites();
  sprite->Flags |= SPRITE_VISIBLE;
  sprite->Managed = 2;
  DrawSprites();
  EXPECT_TRUE(Draws().empty());
}

TEST_F(SpriteTest, FlipXMirrorsThePartsAboutThePosition) {
  WriteSprite("fl", Simple({{"a", "p1"}}));
  auto sprite = CreateSprite("fl", 1);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_FLIP_X | SPRITE_FLIP_Y));
  sprite->Position = D3DXVECTOR3(50, 50, 0);
  // A part of 16 × 8 at offset (-8, -4) is symmetric; move its offset by the scale.
  sprite->Data->Parts[1].offsetX = 2;
  Draws().clear();
  // Draw is called on its own, and it doesn't ask for the visible flag, which this sprite lacks.
  // Checking that is left to DrawSprites.
  sprite->Draw(true);
  ASSERT_EQ(Draws().size(), 1u);
  auto v = VerticesOf(Draws()[0]);
  // The part would cover 2 to 18 to the right of the position. Mirrored it covers -18 to -2, so
  // the left edge is at 50 - 18 = 32 and the right one at 48, before the half pixel. Flipping the
  // picture alone would leave it on the wrong side.
  EXPECT_FLOAT_EQ(v[0].x, 50 - 16 - 2 - 0.5f);  // offset -(16) - 2
  EXPECT_FLOAT_EQ(v[1].x, 50 - 2 - 0.5f);
  EXPECT_FLOAT_EQ(v[0].u, 20 / 64.0f);  // source left and right swapped
  EXPECT_FLOAT_EQ(v[1].u, 4 / 64.0f);
  EXPECT_FLOAT_EQ(v[0].v, 8 / 64.0f);  // and top and bottom (the texture is 64 square)
  EXPECT_EQ(sprite->Bounds.left, 32);
  EXPECT_EQ(sprite->Bounds.right, 48);
  sprite->Data->Parts[1].offsetX = -8;
}

TEST_F(SpriteTest, RotatedPartsDrawAsTurnedQuads) {
  WriteSprite("rot", Simple({{"a", "p0"}}));
  auto sprite = CreateSprite("rot", 1);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  sprite->Position = D3DXVECTOR3(100, 100, 0);
  sprite->Rotation = float(M_PI / 2);
  Draws().clear();
  sprite->Draw(true);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0].fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  EXPECT_EQ(Draws()[0].type, D3DPT_TRIANGLESTRIP);
  auto v = VerticesOf(Draws()[0]);
  // The 16 × 8 quad centred on (100, 100) turned a quarter: corners 4 from the centre in x, 8 in y.
  for (const auto& corner : v) {
    EXPECT_NEAR(std::fabs(corner.x - 100), 4, 1e-3);
    EXPECT_NEAR(std::fabs(corner.y - 100), 8, 1e-3);
  }
  EXPECT_NE(Draws()[0].texture0, nullptr);
  // The bounds follow the unrotated rectangle.
  EXPECT_EQ(sprite->Bounds.left, 92);
  EXPECT_EQ(sprite->Bounds.right, 108);
}

struct BlendCase {
  uint32_t spriteMode, textureMode, source, dest;
};

TEST_F(SpriteTest, BlendFactorsFollowTheEffectiveMode) {
  // Sprite mode 5 leaves the choice to the texture. The others don't simply override it: 4 gives
  // its own factors over texture mode 0 but yields to texture mode 2, while 0 wins over texture
  // mode 4 and 2 over 7.
  const BlendCase cases[] = {
      {5, 2, D3DBLEND_SRCALPHA, D3DBLEND_ONE},         {5, 3, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
      {5, 4, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR},    {5, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {4, 0, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR},    {4, 2, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {0, 4, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {2, 7, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
  };
  for (const auto& c : cases) {
    testkit::SpriteFileLayout layout = Simple({{"a", "p1"}});
    layout.textures[0].blend = c.textureMode;
    WriteSprite("bl", layout);
    auto sprite = CreateSprite("bl", 1);
    ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
    sprite->BlendMode = c.spriteMode;
    auto* device = D3dapp->Device.get();
    // A factor that none of the cases produces, so it is plain whether Draw has written the state
    // or left it alone.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    sprite->Draw(false);
    uint32_t source = 0, dest = 0;
    device->GetRenderState(D3DRS_SRCBLEND, &source);
    EXPECT_EQ(source, uint32_t(D3DBLEND_BLENDFACTOR));  // left alone without set blend
    sprite->Draw(true);
    device->GetRenderState(D3DRS_SRCBLEND, &source);
    device->GetRenderState(D3DRS_DESTBLEND, &dest);
    EXPECT_EQ(source, c.source) << c.spriteMode << "/" << c.textureMode;
    EXPECT_EQ(dest, c.dest) << c.spriteMode << "/" << c.textureMode;
  }
}

TEST_F(SpriteTest, DrawSetsTheFilterAndRestoresTheMipFilter) {
  WriteSprite("fi", Simple({{"a", "p1"}}));
  auto sprite = CreateSprite("fi", 1);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  auto* device = D3dapp->Device.get();
  // Set to something other than the sprite's filter, so a mip filter that was changed while
  // drawing and not put back would be seen at the end.
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
  sprite->Filter = D3DTEXF_LINEAR;
  sprite->Draw(true);
  uint32_t value = 0;
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_LINEAR));
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_LINEAR));
  device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
  EXPECT_EQ(value, uint32_t(D3DTEXF_ANISOTROPIC));
}

TEST_F(SpriteTest, TheFrameLayerAdvancesAndDrawsTheSprites) {
  WriteSprite("fl", Simple({{"a", "p1 2"}}));
  auto sprite = CreateSprite("fl", 1);
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING | SPRITE_VISIBLE));
  // Held through the base class, as a frame loop would hold it, so the calls below also show that
  // SpriteFrameLayer overrides both steps.
  std::shared_ptr<FrameLayer> layer = std::make_shared<SpriteFrameLayer>();
  layer->Update(0.021);
  EXPECT_EQ(sprite->CurrentFrame, 2);
  Draws().clear();
  layer->Draw();
  EXPECT_EQ(Draws().size(), 1u);
}

// ---- sounds ----

class SpriteSoundTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Manual mixing is switched on before the sound system is created, and TearDown goes the other
    // way round: sound first, then the mixing mode, then the base fixture.
    SetManualMixing(true);
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    // At 22,050 samples a second this lasts about 90 ms.
    std::vector<int16_t> samples(2000, 1000);
    testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "se1.wav",
                        testkit::WavFile(1, 22050, 16, testkit::Pcm16(samples)));
  }
  void TearDown() override {
    DestroyDirectSound();
    SetManualMixing(false);
    SpriteTest::TearDown();
  }
  static bool Playing(const std::shared_ptr<DSSound>& sound) {
    uint32_t status = 0;
    sound->Buffer->GetStatus(&status);
    return status & DSBSTATUS_PLAYING;
  }
};

TEST_F(SpriteSoundTest, SoundItemsPlayAtTheSoundLevelUnlessTheirFrameIsSkipped) {
  WriteSprite("snd", Simple({{"a", "p1 (se1) 2"}, {"skip", "p1 2 (se1) 3 p4"}, {"gone", "p1 (nofile) 2"}}));
  auto sprite = CreateSprite("snd", 1);
  ASSERT_NE(sprite, nullptr);
  // Both items that name se1 get a sound of their own, in script order, so index 0 belongs to "a"
  // and 1 to "skip". The one for the missing file takes no slot.
  ASSERT_EQ(sprite->Data->Sounds.size(), 2u);  // one per item that could be made
  auto sound = sprite->Data->Sounds[0];
  g_soundLevel = 7000;
  ASSERT_TRUE(sprite->SetAnimation(0, "a", SPRITE_PLAYING));
  // Choosing the animation shows frame 1 but stops short of the sound item after it, so nothing
  // plays until the time of frame 1 is over.
  EXPECT_FALSE(Playing(sound));
  sprite->Update(0.021);
  EXPECT_TRUE(Playing(sound));
  // The level counts up from silence and the volume down from full, in hundredths of a decibel:
  // 7000 - 10,000 = -3000.
  EXPECT_EQ(sound->Volume, -3000);
  EXPECT_EQ(sprite->CurrentFrame, 2);

  auto skipped = sprite->Data->Sounds[1];
  ASSERT_TRUE(sprite->SetAnimation(0, "skip", SPRITE_PLAYING));
  sprite->Update(1.0);
  // The long step jumps over the frames around the sound, so it stays silent. Events differ: they
  // fire even when their frames are skipped.
  EXPECT_FALSE(Playing(skipped));
  EXPECT_EQ(sprite->CurrentFrame, 4);

  // A sound that cannot be made is left out; the frames still play.
  ASSERT_TRUE(sprite->SetAnimation(0, "gone", SPRITE_PLAYING));
  sprite->Update(0.021);
  EXPECT_EQ(sprite->CurrentFrame, 2);
  sprite.reset();
  // The test still holds pointers to two of the sounds, so unloading the file has to take them off
  // the list itself and can't wait for the last pointer to go.
  EXPECT_EQ(Dsound->Buffers.size(), 0u);  // the file's sounds went with it
}

}  // namespace
