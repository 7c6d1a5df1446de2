/*
 * Draws the launcher window and passes key presses and clicks to launcher_dialog_t as commands;
 * the dialog supplies the pages and decides what a command does. A frame runs the dialog's Tick,
 * tests Esc and Enter, draws the tab bar with the current page, then the row of buttons. Two
 * members carry state between frames: shownTab_ tells a tab picked by the player from one set by
 * the dialog, and anyActiveBefore_ keeps a key meant for an edit box or popup from reaching the
 * dialog.
 */
#include "settings/LauncherView.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "foundation/FileKind.h"
#include "foundation/ProgramVersion.h"
#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"

using namespace launcher;

namespace {

// Texts of the launcher (UTF-8, as Dear ImGui draws them).
constexpr const char* kLauncherTabTitles[kTabCount] = {"お知らせ", "環境設定"};
constexpr const char* kLauncherManualText = "マニュアルの表示";
constexpr const char* kLauncherKeyToolText = "キーカスタマイズ";
constexpr const char* kInformationLoadingText = "お知らせを読み込んでいます...";
constexpr const char* kInformationMissingText = "お知らせを表示できませんでした。";
constexpr float kLauncherButtonRow = 44.0f;

std::string LauncherViewLabel(const char* utf8, int id) { return win32::AccessLabel(utf8, id); }

// KeyMap turns the ImGui key into the index the platform layer reports, -1 when it has none.
// Repeat is off, so a held key counts once.
bool LauncherKeyPressed(ImGuiKey key) {
  int index = ImGui::GetIO().KeyMap[key];
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

}  // namespace

launcher_dialog_view_t::launcher_dialog_view_t(launcher_dialog_t& dialog, bool keyTool)
    : dialog_(dialog), keyTool_(keyTool) {}

std::vector<std::string> launcher_dialog_view_t::Texts() const {
  std::vector<std::string> texts = {kLauncherManualText, kLauncherKeyToolText, kInformationLoadingText, kInformationMissingText,
                                    "データを読み込んでいます...", "ゲームを開始します"};
  for (const char* title : kLauncherTabTitles) texts.push_back(title);
  // The settings page's own texts, whether or not its page exists yet.
  for (std::string& text : LauncherSettingsTexts()) texts.push_back(std::move(text));
  return texts;
}

void launcher_dialog_view_t::DrawInformationPage(float height) {
  information_page_t* page = dialog_.information_page();
  if (!page) return;
  page->Poll();
  // Without padding the page starts at the child's corner. The value counts when the child begins,
  // so it is popped right after.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The scroll bar always stands, so the page is laid out once at one width.
  ImGui::BeginChild("##information-page", ImVec2(0, height), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  ImGui::PopStyleVar();
  const float width = ImGui::GetContentRegionAvail().x;
  page->Layout(int(width), int(height));
  if (page->loading()) {
    ImGui::TextUnformatted(kInformationLoadingText);
  } else if (page->source() == information_page_t::source_t::kNone) {
    ImGui::TextWrapped("%s", kInformationMissingText);
  } else {
    // Without a renderer (a headless test of the view) there is no texture to fill.
    if (ImGui::GetIO().BackendRendererName) page->UploadTextures();
    // Must be read before the button below moves the cursor. It scrolls with the content, so
    // pointer minus origin is a position on the page: scrolled by 300, a pointer 20 below the
    // child's top gives y = 320.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float scroll = ImGui::GetScrollY();
    // The page's canvas is white where the page paints nothing, as in a browser.
    const ImVec2 corner = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(corner, ImVec2(corner.x + width, corner.y + height),
                                              IM_COL32(255, 255, 255, 255));
    page->Draw(ImGui::GetWindowDrawList(), origin, scroll, scroll + height);
    // Spans the whole page, which gives the child its scroll range and catches the clicks. ImGui
    // refuses a size of zero, hence the minimum of 1.
    const bool clicked = ImGui::InvisibleButton("##page", ImVec2(width, float(std::max(1, page->height()))));
    // Without a pointer over the window (or before the first one arrives) its position is -FLT_MAX.
    const ImVec2 at = ImGui::GetIO().MousePos;
    if (ImGui::IsMousePosValid(&at)) {
      const int x = int(at.x - origin.x), y = int(at.y - origin.y);
      if (ImGui::IsItemHovered() && page->PointerAt(x, y)) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (clicked) page->Click(x, y);
    }
  }
  ImGui::EndChild();
}

void launcher_dialog_view_t::DrawSettingsPage(float height) {
  launcher_settings_page_t* page = dialog_.settings_page();
  // The view holds a reference to its page, so it is dropped or replaced as soon as the dialog's
  // page pointer differs.
  if (page != viewedPage_) {
    // A new page: a new view, which reads the page's boxes afresh.
    settingsView_ = page ? std::make_unique<launcher_settings_view_t>(*page) : nullptr;
    viewedPage_ = page;
  }
  if (!settingsView_) return;
  ImGui::BeginChild("##settings-page", ImVec2(0, height), false);
  settingsView_->DrawControls(false);
  ImGui::EndChild();
}

bool launcher_dialog_view_t::Waiting() const {
  const information_page_t* page = dialog_.information_page();
  return dialog_.loading() || (page && page->loading());
}

bool launcher_dialog_view_t::Frame() {
  dialog_.Tick();
  const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // Uses the state at the end of the last frame, because the Esc or Enter that ends an edit or
  // closes a popup may have released it by now; that press must not also close the launcher or
  // start the game.
  if (!anyActiveBefore_ && !popupOpen) {
    // Esc closes; Enter presses the start button, the dialog's default one.
    if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) dialog_.OnCommand(kCloseButton);
    else if (LauncherKeyPressed(ImGuiKey_Enter) || LauncherKeyPressed(ImGuiKey_KeyPadEnter))
      dialog_.OnCommand(kStartButton);
  }

  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  if (ImGui::BeginTabBar("##launcher-tabs")) {
    for (int i = 0; i < kTabCount; ++i) {
      // The dialog may change the tab itself (the start check shows the settings).
      ImGuiTabItemFlags flags = (shownTab_ != dialog_.tab() && i == dialog_.tab()) ? ImGuiTabItemFlags_SetSelected : 0;
      if (ImGui::BeginTabItem(LauncherViewLabel(kLauncherTabTitles[i], kTabControl * 10 + i).c_str(), nullptr,
                              flags)) {
        // ImGui reports the visible tab here. If the last shown tab was also the dialog's, a
        // different one is the player's click; if not, the dialog has just switched and ImGui
        // still shows the old tab, which must not be taken as a choice.
        if (shownTab_ == dialog_.tab() && i != dialog_.tab()) dialog_.SelectTab(i);
        // Nothing is drawn for a tab that isn't the dialog's. shownTab_ changes only along with a
        // page, which also ends the SetSelected request.
        if (i == dialog_.tab()) {
          shownTab_ = dialog_.tab();
          const float height = ImGui::GetContentRegionAvail().y - kLauncherButtonRow;
          if (i == kInformationTab) DrawInformationPage(height);
          else DrawSettingsPage(height);
        }
        ImGui::EndTabItem();
      }
    }
    ImGui::EndTabBar();
  }

  ImGui::SetCursorPosY(io.DisplaySize.y - kLauncherButtonRow + 4.0f);
  ImGui::Separator();
  if (ImGui::Button(LauncherViewLabel(kLauncherManualText, kManualLink).c_str())) dialog_.OnCommand(kManualLink);
  if (keyTool_) {
    ImGui::SameLine();
    ImGui::BeginDisabled(dialog_.tool_running());
    if (ImGui::Button(LauncherViewLabel(kLauncherKeyToolText, kKeyToolButton).c_str()))
      dialog_.OnCommand(kKeyToolButton);
    ImGui::EndDisabled();
  }
  const std::string start = LauncherViewLabel(win32::AnsiToUtf8(dialog_.start_text()).c_str(), kStartButton);
  // The true leaves the part behind ## out of the width. With a text of 100, a frame padding of 4
  // and a window padding of 8, the button starts at 680 - 108 - 8 = 564 in a window 680 wide.
  const float startWidth = ImGui::CalcTextSize(start.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine(io.DisplaySize.x - startWidth - ImGui::GetStyle().WindowPadding.x);
  ImGui::BeginDisabled(!dialog_.start_enabled());
  if (ImGui::Button(start.c_str())) dialog_.OnCommand(kStartButton);
  ImGui::EndDisabled();
  ImGui::End();
  // Taken after the last widget, so it covers the whole frame.
  anyActiveBefore_ = ImGui::IsAnyItemActive() ||
                     ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  return !dialog_.ended();
}

// ---- the real host ----

void launcher_host_t::Run(launcher_dialog_t& dialog) {
  win32::FindData tool;
  // Looked up once, before the window opens: a key tool missing now gives no button for this run.
  const bool keyTool = win32::FindFirstFile(GetFilePath(file_kind::kRoot, kKeyToolName), tool);
  launcher_dialog_view_t view(dialog, keyTool);
  win32::RunImGuiDialog(nullptr, win32::AnsiToUtf8(GetProductCaption()), view, {}, kLauncherWidth, kLauncherHeight);
}
