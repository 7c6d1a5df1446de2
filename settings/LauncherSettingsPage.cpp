/*
 * Turns the stored registry values and the adapter's answers into the state of the launcher's
 * settings page: boxes, mode list and labels, present parameters and a few global switches. The
 * registry is the source for the screen part. A command first writes the changed values there, and
 * `FillScreenSection` then reads them back and works out what the adapter can really do, so a
 * refill before the write would drop the player's click. The network part follows the same
 * pattern, but takes its main switch from `g_connectNetwork` and its account texts from the online
 * module. Commands the page does not know go on to the pad section.
 */
#include "settings/LauncherSettingsPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "engine/InputSystem.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "platform/win32/Shell.h"
#include "settings/online/Account.h"
#include "settings/online/Login.h"
#include "settings/online/Update.h"

using namespace launcher_page;

namespace {

// The switches the boxes write, each with its built-in default.
struct launcher_switch_t {
  int box;
  const char* name;
  // Has to agree with the default `FillScreenSection` passes to `ReadMain` for the same name;
  // otherwise an absent value would mean one thing when read and another when written.
  uint32_t defaultValue;
};
constexpr launcher_switch_t kLauncherSwitches[] = {
    {kVsyncBox, "Vsync", 1},          {kHwCursorBox, "HWCursor", 1}, {kShaderBox, "ShaderEnable", 1},
    {kWheelBox, "WheelEnable", 1},    {kMipMapBox, "MipMap", 1},     {kMovieSkipBox, "MovieSkip", 0},
};
// What the page's reset deletes.
constexpr const char* kLauncherResetValues[] = {"Fullscreen", "Fullcolor",   "DepthFormat",    "FieldReduce",
                                                "CharReduce", "HWCursor",    "Vsync",          "ShaderEnable",
                                                "WheelEnable", "MipMap",     "DwmComposition", "MovieSkip",
                                                "EvrMode2"};

uint32_t ReadMain(const char* name, uint32_t defaultValue) { return RegReadMainDword(name, defaultValue); }

// A depth format passes only if the adapter can make a depth surface of it and can also pair it
// with this back buffer. The second question is skipped when the first fails.
bool Accepts(IDirect3D9& d3d, D3DFORMAT adapter, D3DFORMAT backBuffer, D3DFORMAT depth) {
  return d3d.CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapter, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth) == S_OK &&
         d3d.CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, adapter, backBuffer, depth) == S_OK;
}

// Refresh rate and format are left out on purpose of the comparison: 1280 x 720 at 60 Hz and at 75
// Hz are the same size here, so callers that care must compare them too.
bool SameSize(const D3DDISPLAYMODE& a, uint32_t width, uint32_t height) {
  return a.Width == width && a.Height == height;
}

// Sizes are padded to four places so that the list lines up: a window mode reads "1280 x  720", a
// full-screen one "1280 x  720 60Hz". A window size that no full-screen mode has gets a note
// saying so, which is why the full-screen list is passed in as well.
std::string ModeLabel(const D3DDISPLAYMODE& mode, bool window, const std::vector<D3DDISPLAYMODE>& fullscreen) {
  char text[96];
  if (window) {
    std::snprintf(text, sizeof text, "%4u x %4u", mode.Width, mode.Height);
  } else {
    std::snprintf(text, sizeof text, "%4u x %4u %uHz", mode.Width, mode.Height, mode.RefreshRate);
  }
  std::string label = text;
  if (window && std::none_of(fullscreen.begin(), fullscreen.end(),
                             [&](const D3DDISPLAYMODE& m) { return SameSize(m, mode.Width, mode.Height); }))
    label += sjis("（フルスクリーン不可）");
  return label + AspectMark(mode.Width, mode.Height);
}

}  // namespace

// ---- modes and present parameters ----

int FormatBits(D3DFORMAT format) {
  // A format not listed gives 0, and the callers' test for more than 16 bits then treats it as not
  // full colour. The 15-bit formats count as 16, their storage size.
  switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 16;
    default:
      return 0;
  }
}

// Sorts ascending: colour depth first, then how far the standard picture can be enlarged within
// the mode, so better modes end up lower in the list.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  int bitsA = FormatBits(a.Format), bitsB = FormatBits(b.Format);
  if (bitsA != bitsB) return bitsA < bitsB;
  auto scale = [](const D3DDISPLAYMODE& m) {
    // The smaller of the two enlargements decides, because the picture must fit both ways. A mode
    // with twice the standard height but 1.5 times its width scores 15000. Cutting to whole
    // numbers lets nearly equal scales tie and fall through to the width.
    return static_cast<int64_t>(std::min(m.Height / double(kStandardHeight), m.Width / double(kStandardWidth)) * 10000);
  };
  int64_t scaleA = scale(a), scaleB = scale(b);
  if (scaleA != scaleB) return scaleA < scaleB;
  // Within one scale: width, then height, then refresh rate, so that the order is strict and the same
  // whatever order the adapter lists the modes in.
  if (a.Width != b.Width) return a.Width < b.Width;
  if (a.Height != b.Height) return a.Height < b.Height;
  return a.RefreshRate < b.RefreshRate;
}

// Fills the list with the adapter's modes in the back buffer's format, in the adapter's order. A
// back buffer format other than the two asked for leaves the list empty.
void CollectDisplayModes(IDirect3D9& d3d, const D3DDISPLAYMODE& desktop, D3DFORMAT backBuffer,
                         std::vector<D3DDISPLAYMODE>* list, bool window) {
  list->clear();
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
    uint32_t count = d3d.GetAdapterModeCount(0, format);
    for (uint32_t i = 0; i < count; ++i) {
      D3DDISPLAYMODE mode;
      if (d3d.EnumAdapterModes(0, format, i, &mode) != S_OK) continue;
      if (mode.Width < kSmallestWidth || mode.Height < kSmallestHeight || mode.Format != backBuffer) continue;
      if (window) {
        // A window must be smaller than the desktop both ways: on a 1920 x 1080 desktop, 1600 x
        // 900 stays and 1920 x 800 is dropped.
        if (mode.Width >= desktop.Width || mode.Height >= desktop.Height) continue;
        // The adapter lists a size once per refresh rate, which means nothing to a window, so only
        // the first entry of a size is kept.
        if (std::any_of(list->begin(), list->end(),
                        [&](const D3DDISPLAYMODE& m) { return SameSize(m, mode.Width, mode.Height); }))
          continue;
      }
      list->push_back(mode);
    }
  }
}

// The caller sets `Windowed`, `EnableAutoDepthStencil`, `SwapEffect` and `MultiSampleType`
// beforehand; formats, refresh rate and interval are derived from them, the registry and the
// adapter.
HRESULT ApplyPresentSettings(IDirect3D9& d3d, const D3DDISPLAYMODE& desktop, D3DPRESENT_PARAMETERS* p) {
  bool fullcolorWorks = d3d.CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0) == S_OK;
  bool fullcolor = ReadMain("Fullcolor", 1) != 0 && fullcolorWorks;
  p->BackBufferFormat = fullcolor ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  // A window takes the desktop's format whatever "Fullcolor" says. This has to come before the
  // depth and multisample checks, which test against the final back buffer format.
  if (p->Windowed) p->BackBufferFormat = desktop.Format;
  HRESULT last = S_OK;
  if (p->EnableAutoDepthStencil) {
    // An absent or zero value is `D3DFMT_UNKNOWN` and means no preference: D24S8 is then tried
    // first, D24X4S4 second. A stored format the adapter refuses goes the same way.
    D3DFORMAT stored = static_cast<D3DFORMAT>(ReadMain("DepthFormat", 0));
    D3DFORMAT adapter = p->Windowed ? desktop.Format : p->BackBufferFormat;
    if (stored != D3DFMT_UNKNOWN && Accepts(d3d, adapter, p->BackBufferFormat, stored)) {
      p->AutoDepthStencilFormat = stored;
    } else if (Accepts(d3d, adapter, p->BackBufferFormat, D3DFMT_D24S8)) {
      p->AutoDepthStencilFormat = D3DFMT_D24S8;
    } else if (Accepts(d3d, adapter, p->BackBufferFormat, D3DFMT_D24X4S4)) {
      p->AutoDepthStencilFormat = D3DFMT_D24X4S4;
    } else {
      p->AutoDepthStencilFormat = D3DFMT_D15S1;
      last = D3DERR_NOTAVAILABLE;
    }
  }
  // Direct3D 9 requires a refresh rate of 0 for a window.
  p->FullScreen_RefreshRateInHz = p->Windowed ? 0 : ReadMain("RefreshRate", 0);
  p->PresentationInterval = ReadMain("Vsync", 1) ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  // Direct3D 9 allows multisampling only with the discard swap effect. Colour and depth surfaces
  // must both support the sample type, so a refusal of either one switches it off.
  if (p->SwapEffect == D3DSWAPEFFECT_DISCARD) {
    last = d3d.CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, p->BackBufferFormat, p->Windowed, p->MultiSampleType,
                                          nullptr);
    if (last == S_OK && p->EnableAutoDepthStencil)
      last = d3d.CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, p->AutoDepthStencilFormat, p->Windowed,
                                            p->MultiSampleType, nullptr);
    if (last != S_OK) p->MultiSampleType = D3DMULTISAMPLE_NONE;
  }
  return last;
}

// Marks a size that is clearly wider or taller than 16:9. The 0.01 tolerance leaves 1366 x 768
// (1.7786 against 1.7778) unmarked, while 1280 x 800 (1.6) counts as taller and 2560 x 1080 (2.37)
// as wide. A zero height returns before the division.
std::string AspectMark(uint32_t width, uint32_t height) {
  if (height == 0) return {};
  double ratio = static_cast<double>(width) / height;
  if (ratio - 16.0 / 9.0 > 0.01) return sjis("（ワイド）");
  if (16.0 / 9.0 - ratio > 0.01) return sjis("（普通より縦長）");
  return {};
}

// ---- the page ----

launcher_settings_page_t::launcher_settings_page_t(IDirect3D9& d3d, D3DPRESENT_PARAMETERS& parameters,
                                                   win32::HWND owner)
    : d3d_(d3d), parameters_(parameters), owner_(owner) {
  // Building a page is enough to settle the size and the global switches. The launcher dialog
  // relies on this when it makes short-lived pages just to read the usable modes, the width and
  // the height.
  FillScreenSection();
  pads.Init();
  FillNetworkSection();
}

// Built on the first call and shared by later pages, so the texts are converted only once.
const std::vector<tool_tip_t>& launcher_settings_page_t::ToolTipTable() {
  static const std::vector<tool_tip_t> tips = {
      {kFullscreenBox, sjis("画面全体を使ってゲームをプレイします。")},
      {kFullcolorBox,
       sjis("最大の色数でゲームをプレイします。\r\nチェックを外すと画質は若干落ちますが、動作が軽くなることがあります。")},
      {kModeBox, sjis("ゲーム画面の解像度を選びます。\r\n下の方ほど高品質ですが、速度が低下することがあります。")},
      {kResetSizeButton, sjis("解像度の設定を初期設定に戻します。")},
      {kStandardButton, sjis("画面モードの各設定を初期設定に戻します。")},
      {kDesktopModeButton, sjis("画面モードの各設定を現在のデスクトップと同じにします。\r\n液晶ディスプレイや高解像度でゲー"
                                "ムを楽しみたい方向けですが、高速なビデオカードが必要です。")},
      {kVsyncBox, sjis("表示速度をディスプレイ機器の垂直同期に合わせます。")},
      {kHwCursorBox, sjis("ハードウェアカーソル機能がある場合、使用することでカーソルの動きをスムーズにします。\r\nマウス"
                          "カーソルがうまく動かない場合や、マウスを動かしている間ゲーム進行が止まる場合は無効にしてみて"
                          "ください。")},
      {kShaderBox, sjis("シェーダ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合は無効にしてみてください。")},
      {kPadBox, sjis("ゲームパッドで操作できるようにします。")},
      {pad_section::kModeBox, sjis("使用するゲームパッドを選択します。")},
      {pad_section::kListBox, sjis("使用するゲームパッドを選択します。")},
      {kWheelBox, sjis("マウスホイールによる操作を受け付けます。")},
      {kMovieSkipBox, sjis("特定の環境における問題を回避するために、ムービーを再生しません。")},
      {kNewMovieBox, sjis("ムービーを新しい方式で再生します。\r\n再生できない場合は従来の方法で再生します。")},
      {kMipMapBox, sjis("ミップマップ機能を有効にし描画品質を向上させます。\r\n正常に表示されない場合やビデオメモリが少ない"
                        "場合は無効にしてみてください。")},
      {kCompositionBox, sjis("Desktop Window Manager による画面合成を無効にします。\r\nフレーム遅延を軽減出来る場合があり"
                             "ますが、Aeroも無効になります。\r\nOSの設定がすでに無効になっている場合は何も起こりません。")},
      {kNetworkBox, sjis("インターネットに接続してオンライン機能を使用します。")},
      {kAutoUpdateBox, sjis("起動時に最新のアップデートがないかチェックします。")},
      {kUserBox, sjis("登録されたユーザー名を入力します。")},
      {kPasswordBox, sjis("登録されたパスワードを入力します。")},
      {kLoginButton, sjis("接続テストを行います。")},
      {kClearButton, sjis("ログイン情報をクリアします")},
  };
  return tips;
}

std::vector<tool_tip_t> launcher_settings_page_t::ToolTips() const { return ToolTipTable(); }

// Changes only the tick in memory. `OnCommand` with the same id has to follow to store it, since a
// refill rebuilds the boxes from the stored values.
void launcher_settings_page_t::SetBox(int id, bool checked) { boxes_[id].checked = checked; }

// Looks the id up without adding it; an unknown id gives a default box.
launcher_box_t launcher_settings_page_t::Box(int id) const {
  auto it = boxes_.find(id);
  return it == boxes_.end() ? launcher_box_t{} : it->second;
}

// Rebuilds the whole screen part from the registry and the adapter, and writes nothing to the
// registry. The order matters: window or full screen is decided first, that settles the back
// buffer format, and the format selects the modes to list.
void launcher_settings_page_t::FillScreenSection() {
  d3d_.GetAdapterDisplayMode(0, &desktop_);
  canWindow_ = d3d_.CheckDeviceType(0, D3DDEVTYPE_HAL, desktop_.Format, desktop_.Format, 1) == S_OK;
  fullcolorSupported_ = d3d_.CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 0) == S_OK;
  D3DCAPS9 caps;
  shaderSupported_ = d3d_.GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) == S_OK && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  // The stored wish for a window counts only if the adapter can render in one on this desktop;
  // otherwise the page goes to full screen.
  window_ = canWindow_ && ReadMain("Fullscreen", 0) == 0;
  parameters_.Windowed = window_ ? 1 : 0;
  g_hwCursor = hwCursorSupported_ && ReadMain("HWCursor", 1) != 0 ? 1 : 0;
  g_shaderEnable = shaderSupported_ && ReadMain("ShaderEnable", 1) != 0 ? 1 : 0;
  g_wheelEnable = static_cast<int>(ReadMain("WheelEnable", 1));
  // Reads `parameters_.Windowed`, set just above, and chooses the `BackBufferFormat` used by the
  // colour box and the mode lists below.
  ApplyPresentSettings(d3d_, desktop_, &parameters_);

  boxes_[kFullscreenBox] = {!window_, canWindow_};
  // Shows the depth really in use, not the stored wish: in a window that is the desktop's, and the
  // box is locked.
  boxes_[kFullcolorBox] = {FormatBits(parameters_.BackBufferFormat) > 16, !window_ && fullcolorSupported_};
  boxes_[kVsyncBox] = {ReadMain("Vsync", 1) != 0, true};
  boxes_[kHwCursorBox] = {g_hwCursor != 0, hwCursorSupported_};
  // Desktop composition cannot be switched off here: the box stays off and nothing is written.
  boxes_[kCompositionBox] = {false, CanDisableComposition()};
  boxes_[kShaderBox] = {g_shaderEnable != 0, shaderSupported_};
  boxes_[kMipMapBox] = {ReadMain("MipMap", 1) != 0, true};
  boxes_[kMovieSkipBox] = {ReadMain("MovieSkip", 0) != 0, true};
  int evr = static_cast<int>(ReadMain("EvrMode2", 0));
  g_evrMode2 = evr;
  boxes_[kNewMovieBox] = {UseEvrRenderer(), true};
  boxes_[kWheelBox] = {g_wheelEnable != 0, true};

  width_ = ReadMain("ScreenWidth", kStandardWidth);
  height_ = ReadMain("ScreenHeight", kStandardHeight);
  refresh_ = ReadMain("RefreshRate", 0);
  // A stored rate of 0 means none was chosen, so the desktop's rate stands in; a window always
  // takes it.
  if (window_ || refresh_ == 0) refresh_ = desktop_.RefreshRate;

  // Collected for a window too, because `ModeLabel` needs it to mark sizes that have no
  // full-screen mode.
  CollectDisplayModes(d3d_, desktop_, parameters_.BackBufferFormat, &fullscreen_, false);
  if (window_) CollectDisplayModes(d3d_, desktop_, parameters_.BackBufferFormat, &usable_, true);
  else usable_ = fullscreen_;

  if (window_) {
    // The standard size is offered even if the adapter does not list it or the desktop is exactly
    // that size. A desktop smaller than the standard in either direction gets the smallest size
    // instead, and a stored size that reaches the standard either way drops to it.
    if (std::none_of(usable_.begin(), usable_.end(),
                     [](const D3DDISPLAYMODE& m) { return SameSize(m, kStandardWidth, kStandardHeight); })) {
      D3DDISPLAYMODE added{kStandardWidth, kStandardHeight, desktop_.RefreshRate, parameters_.BackBufferFormat};
      if (desktop_.Width < kStandardWidth || desktop_.Height < kStandardHeight) {
        added.Width = kSmallestWidth;
        added.Height = kSmallestHeight;
        if (width_ >= kStandardWidth || height_ >= kStandardHeight) {
          width_ = kSmallestWidth;
          height_ = kSmallestHeight;
        }
      }
      usable_.push_back(added);
    }
  } else if (std::none_of(usable_.begin(), usable_.end(), [&](const D3DDISPLAYMODE& m) {
               return SameSize(m, width_, height_) && m.RefreshRate == refresh_;
             })) {
    uint32_t candidateWidth = 0, candidateHeight = 0, candidateRefresh = 0;
    for (const D3DDISPLAYMODE& m : usable_) {
      // Climbs towards the wanted size: a mode is taken while the candidate is still short in
      // width or height and the mode is larger there or reaches the goal. Wanting 1366 x 768 from
      // 1280 x 720, 1920 x 1080 and 2560 x 1440 takes the first, then the second, and refuses the
      // third because nothing is short any more. The rate is not compared, so it comes from
      // whichever entry is taken.
      bool take = (candidateWidth < width_ && (m.Width > candidateWidth || m.Width >= width_)) ||
                  (candidateHeight < height_ && (m.Height > candidateHeight || m.Height >= height_));
      if (take) {
        candidateWidth = m.Width;
        candidateHeight = m.Height;
        candidateRefresh = m.RefreshRate;
      }
    }
    // Nothing was taken, as happens with an empty list: fall back to the desktop's mode.
    if (candidateWidth == 0) {
      width_ = desktop_.Width;
      height_ = desktop_.Height;
      refresh_ = desktop_.RefreshRate;
    } else {
      width_ = candidateWidth;
      height_ = candidateHeight;
      refresh_ = candidateRefresh;
    }
  }
  // Comes after the search above, which walks the adapter's order, and before the labels, whose
  // indexes must match `usable_`.
  std::stable_sort(usable_.begin(), usable_.end(), CompareDisplayModes);

  modeLabels_.clear();
  modeSelection_ = -1;
  for (size_t i = 0; i < usable_.size(); ++i) {
    const D3DDISPLAYMODE& m = usable_[i];
    modeLabels_.push_back(ModeLabel(m, window_, fullscreen_));
    if (SameSize(m, width_, height_) && m.Format == parameters_.BackBufferFormat &&
        (window_ || m.RefreshRate == refresh_)) {
      // The loop does not stop at a match, so with several the last one wins. Without a match the
      // selection stays -1 and the back buffer size is left as it was.
      modeSelection_ = static_cast<int>(i);
      parameters_.BackBufferWidth = m.Width;
      parameters_.BackBufferHeight = m.Height;
      if (!window_) parameters_.FullScreen_RefreshRateInHz = m.RefreshRate;
    }
  }
  // The message line is selected although `usable_` is empty, so an index into the labels must be
  // checked against `usable_` before use, as `OnCommand` does.
  if (modeLabels_.empty()) {
    modeLabels_.push_back(sjis("対応している解像度がありません。"));
    modeSelection_ = 0;
  }
}

// Overwrites both account texts, so anything typed must be handed to `online::SetAccount` before
// this runs.
void launcher_settings_page_t::FillNetworkSection() {
  bool network = g_connectNetwork != 0;
  bool loginRunning = online::IsLoginRunning();
  // The switch stays as it is while a login runs: the login's requests read it.
  boxes_[kNetworkBox] = {network, !loginRunning};
  boxes_[kAutoUpdateBox] = {ReadMain("AutoUpdate", 0) != 0, network};
  userText = online::StoredUserName();
  passwordText = online::PasswordBoxText();
}

std::string launcher_settings_page_t::LoginButtonText() const { return online::LoginButtonText(); }

bool launcher_settings_page_t::LoginButtonEnabled() const { return online::IsLoginButtonEnabled(); }

// Gives at most one message, as text and caption. The password notice goes first, and a login
// result is then not fetched until a later call.
std::optional<std::pair<std::string, std::string>> launcher_settings_page_t::Poll() {
  // Unlocks the switch once the login has ended, without a full refill that would overwrite
  // half-typed account texts.
  boxes_[kNetworkBox].enabled = !online::IsLoginRunning();
  // Without a secret service the password lives only as long as the run: the player hears it once.
  if (online::TakePasswordNotKeptNotice())
    return std::make_pair(sjis(online::kPasswordNotKeptText), sjis(online::kPasswordNotKeptCaption));
  std::optional<online::LoginMessage> message = online::TakeLoginResult();
  if (!message) return std::nullopt;
  return std::make_pair(message->text, message->caption);
}

// Stores these boxes together, whichever one was clicked. It needs a filled page: a box missing
// from the map reads as unticked and would be stored as 0. The full-screen box is left to
// `ApplyFullscreenBox`.
void launcher_settings_page_t::WriteBoxes() {
  for (const launcher_switch_t& s : kLauncherSwitches)
    RegWriteDwordIfChanged(kMainKey, s.name, Box(s.box).checked ? 1 : 0, s.defaultValue);
  // "EvrMode2" is written 1 or -1, so the system's own choice no longer applies.
  g_evrMode2 = Box(kNewMovieBox).checked ? 1 : -1;
  // The -1 is stored as 0xFFFFFFFF, and the cast in `FillScreenSection` turns it back into -1.
  RegWriteDwordIfChanged(kMainKey, "EvrMode2", static_cast<uint32_t>(g_evrMode2), 0);
  RegWriteDword(Box(kFullcolorBox).checked ? 1 : 0, kMainKey, "Fullcolor");
  // The box means "disable", so the value is inverted: ticked stores 0.
  if (CanDisableComposition())
    RegWriteDword(Box(kCompositionBox).checked ? 0 : 1, kMainKey, "DwmComposition");
  g_useEvr = UseEvrRenderer() ? 1 : 0;
}

// Only stores; the caller refills the page afterwards. A refresh of 0 leaves the rate to the
// desktop.
void launcher_settings_page_t::WriteSize(uint32_t width, uint32_t height, uint32_t refresh) {
  RegWriteDword(width, kMainKey, "ScreenWidth");
  RegWriteDword(height, kMainKey, "ScreenHeight");
  RegWriteDword(refresh, kMainKey, "RefreshRate");
}

void launcher_settings_page_t::ApplyFullscreenBox() {
  bool fullscreen = Box(kFullscreenBox).checked;
  if (!fullscreen) {
    uint32_t w = ReadMain("ScreenWidth", kStandardWidth), h = ReadMain("ScreenHeight", kStandardHeight);
    // A window must be smaller than the desktop both ways. Coming from full screen at 1920 x 1080
    // on a desktop of that size, the stored size is replaced by the standard one.
    if (!(w < desktop_.Width && h < desktop_.Height)) {
      RegWriteDword(kStandardWidth, kMainKey, "ScreenWidth");
      RegWriteDword(kStandardHeight, kMainKey, "ScreenHeight");
    }
  }
  RegWriteDwordIfChanged(kMainKey, "Fullscreen", fullscreen ? 1 : 0, 0);
  FillScreenSection();
}

void launcher_settings_page_t::Reset() {
  if (!ConfigServices().AskYesNo(sjis("このページの設定を全て初期設定に戻しますか？"), sjis("確認"))) return;
  // With the values gone, the refill below reads the built-in defaults.
  for (const char* name : kLauncherResetValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
  g_shaderEnable = 1;
  g_wheelEnable = 1;
  // Has to be set here: `FillScreenSection` renews the other switches from the registry, but not
  // this one.
  g_mipMap = 1;
  g_evrMode2 = 0;
  WriteSize(kStandardWidth, kStandardHeight, 0);
  if (Box(kHwCursorBox).enabled) g_hwCursor = 1;
  for (const char* name : {"DrawMode", "DepthFormat", "FieldReduce", "CharReduce"}) RegWriteDword(0, kMainKey, name);
  FillScreenSection();
  ResetPadSettings();
  pads.Fill();
  // The network switches stay as the player chose them: a reset does not consent to the network for them.
  FillNetworkSection();
}

// Expects the view to have put the new tick, selection or text into the page already. Returns true
// for the page's own ids; for others the pad section answers.
bool launcher_settings_page_t::OnCommand(int id, int code) {
  switch (id) {
    case kFullcolorBox:
    case kVsyncBox:
    case kShaderBox:
    case kHwCursorBox:
    case kMipMapBox:
    case kCompositionBox:
    case kWheelBox:
    case kMovieSkipBox:
    case kNewMovieBox:
      // Must come before `ApplyFullscreenBox`, whose closing refill would otherwise reset the
      // clicked box to its old stored value.
      WriteBoxes();
      ApplyFullscreenBox();
      return true;
    case kFullscreenBox:
      ApplyFullscreenBox();
      return true;
    case kModeBox:
      if (code == kSelectionChanged && modeSelection_ >= 0 && size_t(modeSelection_) < usable_.size()) {
        const D3DDISPLAYMODE& m = usable_[size_t(modeSelection_)];
        // The size is stored before the refill, which rebuilds `usable_` and leaves `m` dangling;
        // do not use `m` after it.
        WriteSize(m.Width, m.Height, m.RefreshRate);
        FillScreenSection();
      }
      return true;
    case kResetSizeButton:
      WriteSize(kStandardWidth, kStandardHeight, 0);
      FillScreenSection();
      return true;
    case kDesktopModeButton:
      // Read again because the player may have changed the desktop since the last fill.
      d3d_.GetAdapterDisplayMode(0, &desktop_);
      RegWriteDword(1, kMainKey, "Fullscreen");
      WriteSize(desktop_.Width, desktop_.Height, desktop_.RefreshRate);
      RegWriteDword(FormatBits(desktop_.Format) > 16 ? 1 : 0, kMainKey, "Fullcolor");
      FillScreenSection();
      return true;
    case kStandardButton:
      RegWriteDword(0, kMainKey, "Fullscreen");
      WriteSize(kStandardWidth, kStandardHeight, 0);
      RegWriteDword(FormatBits(desktop_.Format) > 16 ? 1 : 0, kMainKey, "Fullcolor");
      FillScreenSection();
      return true;
    case kNetworkBox:
      if (online::IsLoginRunning()) {
        FillNetworkSection();  // not under a running login
        return true;
      }
      // Set before the refill, which takes the network tick and the auto-update box's lock from
      // this variable.
      g_connectNetwork = Box(kNetworkBox).checked ? 1 : 0;
      Settings().ConnectNetwork = g_connectNetwork;
      RegWriteDwordIfChanged(kMainKey, "ConnectNetwork", static_cast<uint32_t>(g_connectNetwork.load()), 1);
      FillNetworkSection();
      return true;
    case kAutoUpdateBox: {
      bool on = Box(kAutoUpdateBox).checked;
      Settings().AutoUpdate = on ? 1 : 0;
      RegWriteDwordIfChanged(kMainKey, "AutoUpdate", on ? 1 : 0, 1);
      FillNetworkSection();
      // The choice is already stored at this point, so it outlasts the quit. The launcher dialog
      // sees the result in its next `Tick` and ends itself.
      if (on && g_connectNetwork && online::CheckForUpdate(owner_)) launcherResult_ = kLauncherQuit;
      return true;
    }
    case kUserBox:
    case kPasswordBox:
      // Saved when a field is left, not at each keystroke.
      if (code == kFocusLost) {
        // The placeholder stands for the kept password: it is not a new one.
        bool keptPassword = passwordText == online::PasswordBoxText() && !passwordText.empty();
        // Null stands for an unchanged password; an emptied box is passed as an empty string
        // instead.
        online::SetAccount(userText.c_str(), keptPassword ? nullptr : passwordText.c_str());
        // Wiped in place before the refill assigns new text, as the assignment alone could leave
        // the typed characters in memory.
        online::WipeBytes(passwordText.data(), passwordText.size());
        FillNetworkSection();
      }
      return true;
    case kClearButton:
      // No refill if the player declines, so the fields keep what they show.
      if (online::AskAndClearAccount()) FillNetworkSection();
      return true;
    case kLoginButton:
      online::StartLogin(true);
      // Refilled after the start so that the network box is locked while the login runs.
      FillNetworkSection();
      return true;
    case kResetButton:
      Reset();
      return true;
    default:
      return pads.OnCommand(id, code);
  }
}
