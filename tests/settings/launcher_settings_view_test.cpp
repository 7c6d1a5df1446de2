// The launcher's settings page as its view draws it, headless: Dear ImGui
// runs without a window or renderer, the test reads back the glyphs drawn
// and gives the page the Alt chords a player presses.

#include "tests/settings/SettingsFixture.h"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "platform/win32/ImGuiDialog.h"
#include "platform/win32/ImGuiSupport.h"
#include "tests/testkit/HeadlessImGui.h"
#include "settings/LauncherSettingsView.h"
#include "settings/online/Account.h"
#include "tests/testkit/DrawnGlyphs.h"

using namespace launcher_page;

namespace {

constexpr const char* kViewValues[] = {"Fullscreen", "Vsync", "ConnectNetwork", "AutoUpdate"};

class LauncherSettingsViewTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    for (const char* name : kViewValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    savedNetwork_ = g_connectNetwork;
    g_connectNetwork = 0;
    online::SetSecretStore(nullptr);
    online::ClearAccount();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    d3d_->desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    d3d_->modes_ = std::vector<D3DDISPLAYMODE>{{1280, 720, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8}};
    page_ = std::make_unique<launcher_settings_page_t>(*d3d_, parameters_);
    view_ = std::make_unique<launcher_settings_view_t>(*page_);
    context_ = testkit::MakeHeadlessImGui(640, 560);
    testkit::MapNamedKeysAboveLetters();
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    view_.reset();
    page_.reset();
    for (const char* name : kViewValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_connectNetwork = savedNetwork_;
    SettingsTest::TearDown();
  }

  // One frame; the count of "&" glyphs it drew.
  int Frame() {
    ImGui::NewFrame();
    view_->Frame();
    int marks = testkit::DrawnGlyphCount('&');
    drawnParens_ = testkit::DrawnGlyphCount('(');
    ImGui::Render();
    return marks;
  }
  // Alt held with the key for a frame, released, and a frame more.
  void AltChord(int scancode) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyAlt = true;
    io.KeysDown[scancode] = true;
    Frame();
    io.KeysDown[scancode] = false;
    io.KeyAlt = false;
    Frame();
    Frame();
  }

  // The atlas of the page's own texts, as its dialog builds it.
  void BuildPageAtlas() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    win32::AddTextFont(view_->Texts(), ranges_);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  // One frame with the pointer at a point; whether the Vsync box's tip was drawn ("垂" is drawn by the
  // box's label, and once more by its tip).
  bool PointerFrame(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    ImGui::NewFrame();
    view_->Frame();
    const bool vsyncTip = testkit::DrawnGlyphCount(u'垂') == 2;
    ImGui::Render();
    return vsyncTip;
  }

  std::shared_ptr<IDirect3D9> d3d_;
  D3DPRESENT_PARAMETERS parameters_{};
  std::unique_ptr<launcher_settings_page_t> page_;
  std::unique_ptr<launcher_settings_view_t> view_;
  ImGuiContext* context_ = nullptr;
  ImVector<ImWchar> ranges_;
  int savedNetwork_ = 0;
  int drawnParens_ = 0;
};

TEST_F(LauncherSettingsViewTest, TheBoxesDrawTheirKeysWithoutTheMark) {
  Frame();
  EXPECT_EQ(Frame(), 0);
  // The boxes' "(F)", "(C)" … are drawn: the read-back sees glyphs.
  EXPECT_GE(drawnParens_, 12);
}

TEST_F(LauncherSettingsViewTest, AltWithABoxsKeyTicksItAndWritesItLikeAClick) {
  Frame();
  const bool vsync = page_->Box(kVsyncBox).checked;
  AltChord(SDL_SCANCODE_V);
  EXPECT_EQ(page_->Box(kVsyncBox).checked, !vsync);
  EXPECT_EQ(settings_test::Stored("Vsync"), vsync ? 0u : 1u);
  AltChord(SDL_SCANCODE_N);
  EXPECT_TRUE(page_->Box(kNetworkBox).checked);
  EXPECT_EQ(g_connectNetwork, 1);
  EXPECT_TRUE(page_->Box(kAutoUpdateBox).enabled);
  // A key no control marks changes nothing.
  AltChord(SDL_SCANCODE_Z);
  EXPECT_EQ(page_->Box(kVsyncBox).checked, !vsync);
}

// The pointer resting on a control shows its tool tip while "BalloonEnable" is on, and nothing while it
// is off: the pointer goes down the page's left column, a frame at each step (with no delay before a tip).
TEST_F(LauncherSettingsViewTest, ThePointerOnAControlShowsItsToolTipWhileBalloonsAreOn) {
  BuildPageAtlas();
  Settings().BalloonTime = 0;
  for (int balloons : {1, 0}) {
    SCOPED_TRACE(balloons);
    Settings().BalloonEnable = balloons;
    int tips = 0;
    bool vsyncTip = false;
    for (float y = 0; y < 560; y += 4) {
      vsyncTip |= PointerFrame(ImVec2(40, y));
      const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
      if (tip && tip->Active) ++tips;
    }
    EXPECT_EQ(tips > 0, balloons != 0);
    EXPECT_EQ(vsyncTip, balloons != 0);
  }
}

// A tip shows once the pointer has rested on its control for "BalloonTime" milliseconds (a negative setting
// counts as 0), counted in frames of 1/60 s; a pointer that leaves and comes back waits the whole time again.
TEST_F(LauncherSettingsViewTest, AToolTipShowsOnceThePointerHasRestedForTheBalloonTime) {
  BuildPageAtlas();
  Settings().BalloonTime = 0;
  float vsyncAt = -1;
  for (float y = 0; y < 560 && vsyncAt < 0; y += 4)
    if (PointerFrame(ImVec2(40, y))) vsyncAt = y;
  ASSERT_GE(vsyncAt, 0) << "no tip on the Vsync box";
  for (int ms : {500, 1000, 0, -500}) {
    SCOPED_TRACE(ms);
    Settings().BalloonTime = ms;
    PointerFrame(ImVec2(-100, -100));  // off the page
    int frames = 0;
    while (frames < 200 && !PointerFrame(ImVec2(40, vsyncAt))) ++frames;
    // The first frame on the control is frame 0: the tip shows in the frame that reaches the delay.
    const float waited = float(frames) / 60.0f, delay = float(std::max(ms, 0)) / 1000.0f;
    EXPECT_GE(waited, delay - 0.5f / 60.0f);
    EXPECT_LE(waited, delay + 1.5f / 60.0f);
  }
}

}  // namespace
