// The launcher's settings page over an adapter with made-up display modes:
// the resolution lists of window and full-screen mode with their marks, the
// order of the modes, the candidate of a size the adapter lacks, the writes
// of the boxes and buttons, the update check of the network section and
// the page's reset.

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "platform/win32/Shell.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "foundation/VersionInfo.h"
#include "foundation/ZStream.h"
#include "platform/win32/CodePage.h"
#include "settings/LauncherSettingsPage.h"
#include "settings/online/Account.h"
#include "settings/online/Update.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/testkit/HttpTestServer.h"

namespace {

using namespace launcher_page;
using settings_test::kAbsent;
using settings_test::Stored;

// Registry values cleared before and after each test of this fixture. A setting the page newly
// stores belongs in this list too, or one test's choice could show up as another's starting state.
constexpr const char* kPageValues[] = {"Fullscreen",  "Fullcolor",  "DepthFormat", "FieldReduce", "CharReduce",
                                       "HWCursor",    "Vsync",      "ShaderEnable", "WheelEnable", "MipMap",
                                       "DwmComposition", "MovieSkip", "EvrMode2",  "ScreenWidth", "ScreenHeight",
                                       "RefreshRate", "DrawMode",   "ConnectNetwork", "AutoUpdate", "PadEnable",
                                       "PadState",    "PadIdentity"};

// The defaults are the usual 60 Hz and 32-bit format, so a test spells out a rate or format just
// where it matters.
D3DDISPLAYMODE Mode(uint32_t w, uint32_t h, uint32_t hz = 60, D3DFORMAT f = D3DFMT_X8R8G8B8) {
  return D3DDISPLAYMODE{w, h, hz, f};
}

// The page keeps its labels in the ANSI code page; they are converted so that they compare with
// the UTF-8 literals of the tests.
std::vector<std::string> Utf8Labels(const launcher_settings_page_t& page) {
  std::vector<std::string> labels;
  for (const std::string& label : page.ModeLabels()) labels.push_back(win32::AnsiToUtf8(label));
  return labels;
}

class LauncherPageTest : public settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    for (const char* name : kPageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    d3d_->desktop_ = Mode(1920, 1080);
    // The list holds awkward entries on purpose: 1280 x 720 at two rates, 1024 x 768 in two
    // formats, a size equal to the desktop and one wider than it.
    d3d_->modes_ = std::vector<D3DDISPLAYMODE>{Mode(640, 480),  Mode(800, 600),   Mode(1024, 768),
                                               Mode(1280, 720), Mode(1280, 720, 75), Mode(1280, 800),
                                               Mode(1920, 1080), Mode(2560, 1080), Mode(1024, 768, 60, D3DFMT_R5G6B5)};
    // Zeroed first, so what a test later finds in the other fields was put there by the page.
    parameters_ = D3DPRESENT_PARAMETERS{};
    parameters_.EnableAutoDepthStencil = 1;
    savedNetwork_ = g_connectNetwork;
  }
  void TearDown() override {
    for (const char* name : kPageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    g_connectNetwork = savedNetwork_;
    // TheBoxesWriteAtOnce leaves this at -1, and being a global it would carry over.
    g_evrMode2 = 0;
    // The update test puts callbacks into this config that capture its local variables, so they
    // must not remain once the test is over.
    online::ResetUpdateConfig();
    SettingsTest::TearDown();
  }
  // The page reads the stored settings while it is constructed, so a test writes its registry
  // values and globals before calling this. The page also writes its choice into parameters_,
  // which is why tests look there for the result.
  std::unique_ptr<launcher_settings_page_t> Open() {
    return std::make_unique<launcher_settings_page_t>(*d3d_, parameters_);
  }

  // The page is built on a reference to this object; as a fixture member it outlives the pages,
  // which are locals of the tests.
  std::shared_ptr<IDirect3D9> d3d_;
  D3DPRESENT_PARAMETERS parameters_;
  int savedNetwork_ = 0;
};

// Nine modes become five entries. The repeated 1280 x 720 and 1024 x 768 are merged, 1920 x 1080
// and 2560 x 1080 are left out against a 1920 x 1080 desktop, 640 x 480 is not listed, and 1024 x
// 576 is added though the adapter has no such mode, hence its mark.
TEST_F(LauncherPageTest, WindowModeListsSmallerSizesOnceWithTheStandardSizeAdded) {
  auto page = Open();
  EXPECT_TRUE(page->windowMode());
  EXPECT_EQ(Utf8Labels(*page), (std::vector<std::string>{
                                   " 800 x  600（普通より縦長）",
                                   "1024 x  576（フルスクリーン不可）",
                                   "1024 x  768（普通より縦長）",
                                   "1280 x  720",
                                   "1280 x  800（普通より縦長）",
                               }));
  // Index 1 is the added 1024 x 576, the size chosen when nothing is stored. Building the page is
  // enough to fill the presentation parameters.
  EXPECT_EQ(page->ModeSelection(), 1);
  EXPECT_EQ(parameters_.BackBufferWidth, 1024u);
  EXPECT_EQ(parameters_.BackBufferHeight, 576u);
  EXPECT_EQ(parameters_.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(parameters_.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(parameters_.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT);
  // Neither box can be changed in window mode.
  EXPECT_FALSE(page->Box(kFullcolorBox).enabled);
  EXPECT_FALSE(page->Box(kCompositionBox).enabled);
}

// 1366 x 768 is not among the modes, so the page settles on 1920 x 1080, the size of the desktop.
// The stored width stays at 1366: opening the page must not overwrite what the user once chose.
TEST_F(LauncherPageTest, FullScreenTakesTheCandidateForASizeTheAdapterLacksInMemoryOnly) {
  RegWriteDword(1, kMainKey, "Fullscreen");
  RegWriteDword(1366, kMainKey, "ScreenWidth");
  RegWriteDword(768, kMainKey, "ScreenHeight");
  auto page = Open();
  EXPECT_FALSE(page->windowMode());
  EXPECT_EQ(page->width(), 1920u);
  EXPECT_EQ(page->height(), 1080u);
  // The selection is used as an index just below, so a negative one has to stop the test here.
  ASSERT_GE(page->ModeSelection(), 0);
  EXPECT_EQ(win32::AnsiToUtf8(page->ModeLabels()[size_t(page->ModeSelection())]), "1920 x 1080 60Hz");
  EXPECT_EQ(Stored("ScreenWidth"), 1366u);
  EXPECT_EQ(parameters_.FullScreen_RefreshRateInHz, 60u);
  // Full-screen labels carry the refresh rate, and a mode wider than the desktop is listed here,
  // unlike in window mode.
  EXPECT_EQ(Utf8Labels(*page).back(), "2560 x 1080 60Hz（ワイド）");
}

TEST_F(LauncherPageTest, StoredSizesOfNothingOrTooMuchFallBack) {
  // Zero and a size far beyond any mode, each used for both width and height, along with a rate of
  // 144 that no mode offers. The page must still select an entry, with a width between its
  // smallest one and 2560, the widest in the list.
  for (uint32_t size : {0u, 99999u}) {
    RegWriteDword(1, kMainKey, "Fullscreen");
    RegWriteDword(size, kMainKey, "ScreenWidth");
    RegWriteDword(size, kMainKey, "ScreenHeight");
    RegWriteDword(144, kMainKey, "RefreshRate");
    auto page = Open();
    EXPECT_GE(page->ModeSelection(), 0) << size;
    EXPECT_GE(page->width(), kSmallestWidth) << size;
    EXPECT_LE(page->width(), 2560u) << size;
  }
}

TEST_F(LauncherPageTest, NoModesGiveTheSingleEntry) {
  d3d_->modes_ = std::vector<D3DDISPLAYMODE>{};
  RegWriteDword(1, kMainKey, "Fullscreen");
  auto page = Open();
  // An empty list is shown as one line saying that no resolution is supported. It counts as
  // selected, and the width falls back to the desktop's 1920.
  EXPECT_EQ(Utf8Labels(*page), std::vector<std::string>{"対応している解像度がありません。"});
  EXPECT_EQ(page->ModeSelection(), 0);
  EXPECT_EQ(page->width(), 1920u);
}

TEST_F(LauncherPageTest, SwitchingToAWindowResetsASizeAsLargeAsTheDesktop) {
  RegWriteDword(1, kMainKey, "Fullscreen");
  RegWriteDword(1920, kMainKey, "ScreenWidth");
  RegWriteDword(1080, kMainKey, "ScreenHeight");
  auto page = Open();
  // Setting the box only changes its state, as a click does to a control; the command that follows
  // is the notification that makes the page act on it. Tests that change a box need both, in this
  // order.
  page->SetBox(kFullscreenBox, false);
  page->OnCommand(kFullscreenBox, kClicked);
  // A window of 1920 x 1080 would be as large as the desktop, so the standard 1024 x 576 is stored
  // in its place.
  EXPECT_EQ(Stored("ScreenWidth"), 1024u);
  EXPECT_EQ(Stored("ScreenHeight"), 576u);
  EXPECT_EQ(Stored("Fullscreen"), 0u);
  EXPECT_TRUE(page->windowMode());
}

TEST_F(LauncherPageTest, AspectMarks) {
  EXPECT_EQ(AspectMark(1280, 720), "");
  // 1280 / 800 is 1.6, less than the 1.78 of 16:9, so it is marked as taller than usual; 2560 /
  // 1080 is about 2.37 and is marked as wide.
  EXPECT_EQ(win32::AnsiToUtf8(AspectMark(1280, 800)), "（普通より縦長）");
  EXPECT_EQ(win32::AnsiToUtf8(AspectMark(2560, 1080)), "（ワイド）");
  // A height of zero gives no mark; the ratio can't be formed.
  EXPECT_EQ(AspectMark(1, 0), "");
}

TEST_F(LauncherPageTest, TheModeOrderIsStrictWithinOneScale) {
  // Width and height disagree here: the first is narrower but taller. The order puts it first
  // although it has more pixels, 2304000 against 2211840.
  D3DDISPLAYMODE a = Mode(1920, 1200), b = Mode(2048, 1080);
  EXPECT_TRUE(CompareDisplayModes(a, b));
  EXPECT_FALSE(CompareDisplayModes(b, a));
  // A mode must not come before itself: std::stable_sort needs a strict order.
  EXPECT_FALSE(CompareDisplayModes(a, a));
  // Sorting from both starting orders must end the same, so the order the adapter reports its
  // modes in doesn't matter.
  std::vector<D3DDISPLAYMODE> one = {a, b}, other = {b, a};
  std::stable_sort(one.begin(), one.end(), CompareDisplayModes);
  std::stable_sort(other.begin(), other.end(), CompareDisplayModes);
  EXPECT_EQ(one[0].Width, 1920u);
  EXPECT_EQ(other[0].Width, 1920u);
  EXPECT_TRUE(CompareDisplayModes(Mode(1280, 720, 60), Mode(1280, 720, 75)));
  // The format weighs more than the size: a 16-bit mode comes before a 32-bit one even when it is
  // much larger.
  EXPECT_TRUE(CompareDisplayModes(Mode(1920, 1080, 60, D3DFMT_R5G6B5), Mode(800, 600)));
}

TEST_F(LauncherPageTest, TheBoxesWriteAtOnce) {
  auto page = Open();
  page->SetBox(kNewMovieBox, false);
  page->OnCommand(kNewMovieBox, kClicked);
  // The box turned off is stored as -1, which reads back from an unsigned registry value as
  // 0xFFFFFFFF.
  EXPECT_EQ(Stored("EvrMode2"), 0xFFFFFFFFu);
  EXPECT_EQ(g_evrMode2, -1);
  EXPECT_EQ(Stored("Vsync"), kAbsent);  // unchanged defaults stay unwritten
  EXPECT_EQ(Stored("Fullcolor"), 1u);
  EXPECT_EQ(Stored("DwmComposition"), kAbsent);
  page->SetBox(kVsyncBox, false);
  page->OnCommand(kVsyncBox, kClicked);
  // Off differs from the default, so it is written, and the presentation interval changes along
  // with it.
  EXPECT_EQ(Stored("Vsync"), 0u);
  EXPECT_EQ(parameters_.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(LauncherPageTest, ChoosingAModeWritesIt) {
  auto page = Open();
  // In the window list index 3 is 1280 x 720, after 800 x 600, 1024 x 576 and 1024 x 768.
  page->SelectMode(3);
  page->OnCommand(kModeBox, kSelectionChanged);
  EXPECT_EQ(Stored("ScreenWidth"), 1280u);
  EXPECT_EQ(Stored("ScreenHeight"), 720u);
  EXPECT_EQ(page->ModeSelection(), 3);
  // The desktop button changes two things at once, going to full screen and taking the desktop's
  // size; the standard button then undoes both and sets the rate to 0.
  page->OnCommand(kDesktopModeButton, kClicked);
  EXPECT_EQ(Stored("Fullscreen"), 1u);
  EXPECT_EQ(Stored("ScreenWidth"), 1920u);
  EXPECT_FALSE(page->windowMode());
  page->OnCommand(kStandardButton, kClicked);
  EXPECT_EQ(Stored("Fullscreen"), 0u);
  EXPECT_EQ(Stored("ScreenWidth"), 1024u);
  EXPECT_EQ(Stored("RefreshRate"), 0u);
}

TEST_F(LauncherPageTest, TheResetDeletesThePagesValuesAndKeepsTheNetworkChoice) {
  // Stored as zeros, so that finding them absent later proves they were deleted and not just set
  // to zero.
  for (const char* name : {"Fullscreen", "Vsync", "MipMap", "EvrMode2", "PadState", "PadEnable"})
    RegWriteDword(0, kMainKey, name);
  RegWriteDword(1280, kMainKey, "ScreenWidth");
  RegWriteDword(7, kMainKey, "FieldReduce");
  RegWriteDword(0, kMainKey, "ConnectNetwork");
  auto page = Open();
  page->OnCommand(kResetButton, kClicked);
  ASSERT_EQ(services->asked.size(), 1u);
  for (const char* name : {"Fullscreen", "Vsync", "MipMap", "EvrMode2", "PadState", "PadEnable"})
    EXPECT_EQ(Stored(name), kAbsent) << name;
  // Not everything ends up absent: after the deletion the page writes the standard size and some
  // zeros again, while the values checked above stay away.
  EXPECT_EQ(Stored("ScreenWidth"), 1024u);
  EXPECT_EQ(Stored("RefreshRate"), 0u);
  EXPECT_EQ(Stored("FieldReduce"), 0u);
  EXPECT_EQ(Stored("DrawMode"), 0u);
  // The 0 written before the reset is still there, so the reset neither deleted the network choice
  // nor turned it back on.
  EXPECT_EQ(Stored("ConnectNetwork"), 0u);
  EXPECT_EQ(Stored("AutoUpdate"), kAbsent);
}

TEST_F(LauncherPageTest, AnsweringNoToTheResetChangesNothing) {
  RegWriteDword(0, kMainKey, "Vsync");
  // The reset asks first, and this makes the answer no. The stored 0 would be deleted if the page
  // went ahead regardless.
  services->answer = false;
  auto page = Open();
  page->OnCommand(kResetButton, kClicked);
  EXPECT_EQ(Stored("Vsync"), 0u);
}

TEST_F(LauncherPageTest, TheNetworkSwitchWritesAndGatesTheUpdateBox) {
  g_connectNetwork = 1;
  auto page = Open();
  EXPECT_TRUE(page->Box(kAutoUpdateBox).enabled);
  page->SetBox(kNetworkBox, false);
  page->OnCommand(kNetworkBox, kClicked);
  EXPECT_EQ(g_connectNetwork, 0);
  EXPECT_EQ(Stored("ConnectNetwork"), 0u);
  // The update box follows the network switch at once, without the page being opened again.
  EXPECT_FALSE(page->Box(kAutoUpdateBox).enabled);
}

TEST_F(LauncherPageTest, TheAccountBoxesStoreTheAccount) {
  online::SetSecretStore(nullptr);
  auto page = Open();
  // The name contains "&" and "=", which would break a name=value list if stored as they are; it
  // has to come back unchanged.
  page->userText = "tester&=";
  page->passwordText = "secret-99";
  page->OnCommand(kUserBox, kFocusLost);
  EXPECT_TRUE(online::HasStoredAccount());
  EXPECT_EQ(online::StoredUserName(), "tester&=");
  EXPECT_EQ(page->passwordText, online::PasswordBoxText());
  online::ClearAccount();
}

TEST_F(LauncherPageTest, WithoutASecretServiceThePageTellsOnceAndNothingIsWrittenInTheClear) {
  online::SetSecretStore(nullptr);
  online::ClearAccount();
  // Takes away a notice an earlier test may have left behind, so that the first Poll below finds
  // nothing.
  online::TakePasswordNotKeptNotice();
  auto page = Open();
  EXPECT_FALSE(page->Poll());
  page->userText = "tester";
  page->passwordText = "secret-99";
  page->OnCommand(kPasswordBox, kFocusLost);
  auto notice = page->Poll();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->first, sjis(online::kPasswordNotKeptText));
  EXPECT_EQ(notice->second, sjis(online::kPasswordNotKeptCaption));
  // Poll hands the notice over once; asking again gives nothing, so the user isn't told the same
  // thing on later frames.
  EXPECT_FALSE(page->Poll());
  // A new password for the same run tells nothing new; the one given is used for the run.
  page->passwordText = "secret-100";
  page->OnCommand(kPasswordBox, kFocusLost);
  EXPECT_FALSE(page->Poll());
  EXPECT_EQ(page->passwordText, online::kPasswordPlaceholder);
  // The stored block holds the user name only.
  std::vector<char> stored(1024);
  uint32_t size = 0;
  ASSERT_TRUE(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount", stored.data(),
                            uint32_t(stored.size()), &size));
  uint32_t plainSize = 0;
  // The block is stored compressed, so searching the raw bytes would not find a password even if
  // it were there. The text is expanded first, with 4096 as the limit.
  std::unique_ptr<uint8_t[]> text = DecompressZF(stored.data(), size, &plainSize, 4096);
  ASSERT_TRUE(text);
  std::string plain(reinterpret_cast<const char*>(text.get()), plainSize);
  // Finding the name shows the block was unpacked properly, which gives the two searches for the
  // password below their meaning.
  EXPECT_NE(plain.find("username=tester"), std::string::npos);
  EXPECT_EQ(plain.find("secret"), std::string::npos);
  EXPECT_EQ(plain.find("password"), std::string::npos);
  online::ClearAccount();
}

// ---- the update check from the page ----

class YesDialogs : public DialogHost {
 public:
  // Answers yes to whatever is asked, so the update goes ahead with nobody at the keyboard.
  int MessageBox(win32::HWND, const std::string&, const std::string&, unsigned) override { return win32::IDYES; }
};

// Signs the body as it stands and appends the signature as a last line, so the signature covers
// everything before "sig=". The body must end with a line break, or that line would run into the
// one before.
std::string SignedOffer(const std::string& body, const unsigned char* secretKey) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(), secretKey);
  // The 64 bytes of the signature become 88 characters of base64, and the macro adds one for the
  // closing zero.
  char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
  return body + "sig=" + text + "\n";
}

TEST_F(LauncherPageTest, SwitchingTheUpdateCheckOnChecksAndAStartedUpdateEndsTheLauncher) {
  // sodium_init returns 1 when the library is already initialised, which is fine here; a negative
  // value is a failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  testkit::HttpTestServer server(testkit::HttpTestServer::Mode::Reply, 8);
  const std::string bytes = "#!/bin/sh\n";
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two digits for each of the 32 digest bytes and a closing zero, 65 in all.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  testkit::HttpTestReply offer;
  offer.status = "200 OK";
  // The major version is one above the running one, so the offer counts as newer whatever the
  // current version is. The digest is taken over the same bytes the server hands out as g.sh.
  offer.body = SignedOffer("101\nname=U\nmajor=" + std::to_string(velmo::kVersionMajor + 1) + "\nfile=" +
                               server.Url("/g.sh") + "\nsha256=" + hex + "\nexec=g.sh\n",
                           secretKey);
  server.SetReplyFor("/update", offer);
  testkit::HttpTestReply script;
  script.status = "200 OK";
  script.body = bytes;
  server.SetReplyFor("/g.sh", script);
  auto dialogs = std::make_shared<YesDialogs>();
  SetDialogHost(dialogs);
  online::UpdateConfig& config = online::GetUpdateConfig();
  config.base = server.Url("/update");
  // The page checks offers against this key, so it has to be the partner of the secret key that
  // signed the offer.
  std::copy(std::begin(publicKey), std::end(publicKey), config.publicKey.begin());
  config.finishPause = std::chrono::milliseconds(0);
  std::vector<std::string> started;
  // Records the path instead of starting anything; returning true reports a successful start,
  // which the page needs in order to end the launcher.
  config.spawn = [&](const std::string& path, const std::string&) {
    started.push_back(path);
    return true;
  };
  // Stands in for the progress window: it waits for the download to finish and only then reads the
  // result, which is there once the work is done.
  config.runDialog = [](online::UpdateDownload& download, const std::string&) {
    download.Join();
    return *download.result();
  };
  g_connectNetwork = 1;
  auto page = Open();
  page->SetBox(kAutoUpdateBox, true);
  page->OnCommand(kAutoUpdateBox, kClicked);
  EXPECT_EQ(Stored("AutoUpdate"), kAbsent);  // on is the default: nothing stored
  EXPECT_EQ(started.size(), 1u);
  // A started update must end the launcher, so the page reports quit as its result.
  EXPECT_EQ(page->launcherResult(), kLauncherQuit);
  SetDialogHost(nullptr);
}

}  // namespace
