// Movie playback: the fitted rectangle, a generated clip opened, played
// headless and ended through its event callback (which may close the
// player), damaged and missing files, and the picture drawn into the back
// buffer.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dx/DSMovie9.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/testkit/MovieWriter.h"

namespace {

namespace fs = std::filesystem;

TEST(FitVideoRect, LargestRectangleOfTheVideosAspectCentred) {
  struct Case {
    int32_t w, h;
    RECT client;
    RECT dest;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 1024, 576}, {128, 0, 896, 576}},     // pillar box
      {1280, 720, {0, 0, 1024, 576}, {0, 0, 1024, 576}},     // fills
      {1024, 256, {0, 0, 1024, 576}, {0, 160, 1024, 416}},   // letter box
      {640, 480, {10, 20, 1034, 596}, {138, 20, 906, 596}},  // offset by the client's origin
      {0, 0, {0, 0, 800, 600}, {0, 0, 800, 600}},            // no size: the whole client
  };
  for (const Case& c : cases) {
    VideoRects r = FitVideoRect(c.w, c.h, c.client);
    EXPECT_EQ(r.source.right, c.w);
    EXPECT_EQ(r.source.bottom, c.h);
    EXPECT_EQ(r.dest.left, c.dest.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.dest.top, c.dest.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.dest.right, c.dest.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.dest.bottom, c.dest.bottom) << c.w << "x" << c.h;
  }
}

class MovieTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    ASSERT_TRUE(win32::InitMessageQueue());
    Drain();
    SetMovieWindow(nullptr);
  }
  void TearDown() override {
    CloseMovie();
    DxTest::TearDown();
  }
  static void Drain() {
    win32::MSG msg;
    while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    }
  }
  std::string Clip(testkit::MovieClip clip = {}, const std::string& name = "clip.mkv") {
    fs::path path = testkit::MakeTempFolder("movie") / name;
    EXPECT_TRUE(testkit::WriteMovie(path, clip));
    return path.string();
  }
  // Runs the message loop's part for movies until the player stops playing or time runs out.
  static void PumpUntilEnded(double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (IsMoviePlaying() && std::chrono::steady_clock::now() < deadline) {
      win32::MSG msg;
      while (win32::PeekMessage(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
        if (msg.message != kMovieEventMessage) continue;
        // Only the global reference keeps the player, so a callback that closes it would free it under
        // HandleEvents unless the player keeps itself alive.
        DSMovie9* player = FindMoviePlayer(msg.hwnd).get();
        if (player) player->HandleEvents();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(MovieTest, AClipPlaysToItsEndAndTheCallbackMayCloseThePlayer) {
  ASSERT_EQ(OpenMovie(Clip().c_str()), S_OK) << testkit::LogText();
  auto player = GetMoviePlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->VideoWidth, 64);
  EXPECT_EQ(player->VideoHeight, 48);
  EXPECT_EQ(FindMoviePlayer(player->Window), player);
  std::vector<long> heard;
  bool playingWhenHeard = true, keptWhileHandling = false;
  std::weak_ptr<DSMovie9> watch = player;
  player->Callback = [&](long code) {
    playingWhenHeard = IsMoviePlaying();
    CloseMovie();           // deletes the global player inside its own event handling
    heard.push_back(code);  // the callback's own state is still there
    keptWhileHandling = !watch.expired();
    return 1L;  // asks for more events: the closed player must stop handling them all the same
  };
  player.reset();
  ASSERT_EQ(GetMoviePlayer()->Play(), S_OK);
  EXPECT_TRUE(IsMoviePlaying());
  EXPECT_EQ(DSMovie9::SetVolume(-500), S_OK);
  PumpUntilEnded();
  EXPECT_EQ(heard, std::vector<long>{dshow::EC_COMPLETE});
  EXPECT_FALSE(playingWhenHeard);  // stopped before the callback
  EXPECT_TRUE(keptWhileHandling);  // freed only once the handling is over
  EXPECT_EQ(GetMoviePlayer(), nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(DSMovie9::SetVolume(-500), 0);  // no player
}

TEST_F(MovieTest, ADamagedClipEndsTheMovieWithTheErrorEventAndALogLine) {
  testkit::MovieClip clip;
  clip.frames = 200;
  clip.fps = 100;
  clip.sound = false;
  clip.container = "avi";
  std::string path = Clip(clip, "damaged.avi");
  std::string bytes = testkit::ReadBytes(path);
  ASSERT_GT(testkit::DamageAviPictures(bytes, 30), 100);
  testkit::WriteBytes(path, bytes);
  ASSERT_EQ(OpenMovie(path.c_str()), S_OK);
  std::vector<long> heard;
  GetMoviePlayer()->Callback = [&](long code) {
    heard.push_back(code);
    return 1L;  // keeps the player open: the movie must end all the same
  };
  ASSERT_EQ(GetMoviePlayer()->Play(), S_OK);
  PumpUntilEnded();
  EXPECT_EQ(heard, std::vector<long>{dshow::EC_ERRORABORT});
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_NE(GetMoviePlayer(), nullptr);
  EXPECT_NE(testkit::LogText().find("DSMovie9::HandleEvents: VFW_E_INVALID_FILE_FORMAT \"" + path + "\""),
            std::string::npos)
      << testkit::LogText();
}

TEST_F(MovieTest, AMissingOrForeignFileFailsToOpenWithOneLogLine) {
  fs::path folder = testkit::MakeTempFolder("bad");
  testkit::WriteBytes(folder / "text.mpg", std::string(3000, 't'));
  const std::pair<std::string, std::string> cases[] = {
      {(folder / "absent.mpg").string(), "ERROR_FILE_NOT_FOUND"},
      {(folder / "text.mpg").string(), "VFW_E_INVALID_FILE_FORMAT"},
  };
  for (const auto& [path, name] : cases) {
    testkit::ResetLog();
    EXPECT_TRUE(FAILED(OpenMovie(path.c_str())));
    EXPECT_FALSE(IsMoviePlaying());
    EXPECT_EQ(testkit::LogText(), "DSMovie9::OpenVMR9: " + name + " \"" + path + "\"\r\n");
    // Play without a graph answers 1 as the Part says; nothing runs.
    EXPECT_EQ(GetMoviePlayer()->Graph, nullptr);
  }
  CloseMovie();
  EXPECT_EQ(GetMoviePlayer(), nullptr);
}

TEST_F(MovieTest, RepaintIsOnlyForThePlayersWindow) {
  ASSERT_EQ(OpenMovie(Clip().c_str()), S_OK);
  auto player = GetMoviePlayer();
  EXPECT_EQ(player->Repaint(player->Window), S_OK);
  testkit::ResetLog();
  auto other = reinterpret_cast<win32::HWND>(uintptr_t(0x1234));
  EXPECT_EQ(player->Repaint(other), E_FAIL);
  EXPECT_NE(testkit::LogText().find("DSMovie9::Repaint: E_FAIL"), std::string::npos);
}

class MovieRenderTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    ASSERT_TRUE(screen_.Open(64, 36));
    ASSERT_EQ(SetDevice(), S_OK);
    ASSERT_TRUE(D3dapp->Device->HasRenderer());
  }
  testkit::ScreenWindow screen_;
};

TEST_F(MovieRenderTest, ThePictureIsDrawnFittedIntoTheBackBuffer) {
  testkit::MovieClip clip;  // 64 × 48, red
  clip.sound = false;
  clip.frames = 25;
  ASSERT_EQ(OpenMovie(Clip(clip).c_str()), S_OK);
  auto player = GetMoviePlayer();
  ASSERT_EQ(player->Play(), S_OK);
  IDirect3DDevice9* device = D3dapp->Device.get();
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 200; ++i) {  // until the first picture has arrived
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    player->Draw();
    pixels = testkit::ReadFrame(*device);
    device->EndScene();
    if ((pixels[18 * 64 + 32] & 0xFFFFFF) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(pixels.size(), 64u * 36u);
  // 4:3 in 16:9: 48 pixels wide from x = 8.
  EXPECT_EQ(player->Rects.dest.left, 8);
  EXPECT_EQ(player->Rects.dest.right, 56);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; };
  for (int y : {0, 17, 35}) {
    EXPECT_TRUE(testkit::ColorNear(at(4, y), 0xFF000000, 0)) << y;
    EXPECT_TRUE(testkit::ColorNear(at(60, y), 0xFF000000, 0)) << y;
    for (int x : {9, 32, 54})
      EXPECT_TRUE(testkit::ColorNear(at(x, y), 0xFFFF0000, 12))
          << x << "," << y << std::hex << " " << at(x, y);
  }
}

TEST_F(MovieRenderTest, APictureThatCannotBeMadeEndsTheMovieAsAnError) {
  testkit::MovieClip clip;
  clip.sound = false;
  clip.frames = 25;
  ASSERT_EQ(OpenMovie(Clip(clip).c_str()), S_OK);
  std::vector<long> heard;
  GetMoviePlayer()->Callback = [&](long code) {
    heard.push_back(code);
    CloseMovie();
    return 0L;
  };
  ASSERT_EQ(GetMoviePlayer()->Play(), S_OK);
  D3dapp->D3D->refusedFormats_ = {D3DFMT_X8R8G8B8};
  GetMoviePlayer()->Draw();
  D3dapp->D3D->refusedFormats_.clear();
  EXPECT_EQ(heard, std::vector<long>{dshow::EC_ERRORABORT});
  EXPECT_FALSE(IsMoviePlaying());
  EXPECT_NE(testkit::LogText().find("DSMovie9::UploadFrame: "), std::string::npos) << testkit::LogText();
}

}  // namespace
