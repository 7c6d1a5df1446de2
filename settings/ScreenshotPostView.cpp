#include "settings/ScreenshotPostView.h"

#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "platform/win32/AccessKey.h"
#include "platform/win32/CodePage.h"

using namespace screenshot_post;

namespace {

// Texts of the dialog (UTF-8, as Dear ImGui draws them).
constexpr const char* kPostTitle = "スクリーンショットの投稿";
constexpr const char* kPostTitleLabel = "タイトル";
constexpr const char* kPostSpoilerText = "ネタバレ扱いにする（サムネイルに表示されません）";
constexpr const char* kPostSendText = "送信する";
constexpr const char* kPostCancelText = "キャンセル";
constexpr float kPostWidth = 600.0f;
constexpr float kPostHeight = 420.0f;

std::string PostLabel(const char* utf8, int id) { return win32::AccessLabel(utf8, id); }

// The title box keeps at most its limit of characters, as an edit box with a text limit does.
int LimitPostTitle(ImGuiInputTextCallbackData* data) {
  int characters = 0;
  for (int i = 0; i < data->BufTextLen; ++i) {
    if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) == 0x80) continue;
    if (++characters > int(kTitleChars)) {
      data->DeleteChars(i, data->BufTextLen - i);
      break;
    }
  }
  return 0;
}

}  // namespace

screenshot_post_view_t::screenshot_post_view_t(screenshot_post_t& dialog) : dialog_(dialog) {
  std::strncpy(title_, win32::AnsiToUtf8(dialog_.title).c_str(), sizeof title_ - 1);
}

std::vector<std::string> screenshot_post_view_t::Texts() const {
  return {kPostTitle, kPostTitleLabel, kPostSpoilerText, kPostSendText, kPostCancelText,
          win32::AnsiToUtf8(dialog_.text()), win32::AnsiToUtf8(dialog_.title)};
}

bool screenshot_post_view_t::TakeCloseRequest() {
  dialog_.OnCommand(kCancelButton);
  return dialog_.sending();
}

bool screenshot_post_view_t::Frame() {
  dialog_.Poll();
  // Esc cancels even from the title box, as in a dialog of the system.
  if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) dialog_.OnCommand(kCancelButton);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(kPostWidth, kPostHeight), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  if (ImGui::Begin(kPostTitle, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    const float rows = ImGui::GetFrameHeightWithSpacing() * 3 + 8.0f;
    ImGui::BeginChild(PostLabel("", kRulesText).c_str(), ImVec2(0, ImGui::GetContentRegionAvail().y - rows), true);
    ImGui::TextWrapped("%s", win32::AnsiToUtf8(dialog_.text()).c_str());
    if (dialog_.sending()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    ImGui::BeginDisabled(!dialog_.title_enabled());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kPostTitleLabel);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (focusTitle_) {
      ImGui::SetKeyboardFocusHere();
      focusTitle_ = false;
    }
    bool enter = ImGui::InputText(PostLabel("", kTitleBox).c_str(), title_, sizeof title_,
                                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                  LimitPostTitle);
    dialog_.title = win32::Utf8ToAnsi(title_);
    ImGui::Checkbox(PostLabel(kPostSpoilerText, kSpoilerBox).c_str(), &dialog_.spoiler);
    ImGui::EndDisabled();
    ImGui::BeginDisabled(dialog_.sending());
    if (ImGui::Button(PostLabel(kPostSendText, kSendButton).c_str()) || enter) dialog_.OnCommand(kSendButton);
    ImGui::SameLine();
    if (ImGui::Button(PostLabel(kPostCancelText, kCancelButton).c_str())) dialog_.OnCommand(kCancelButton);
    ImGui::EndDisabled();
    // The title as it goes is what the box shows after a send that was not made (cut or put back).
    if (!ImGui::IsAnyItemActive()) {
      std::string shown = win32::AnsiToUtf8(dialog_.title);
      std::strncpy(title_, shown.c_str(), sizeof title_ - 1);
    }
  }
  ImGui::End();
  if (!open) dialog_.OnCommand(kCancelButton);
  return !dialog_.ended();
}

// ---- the real host ----

void screenshot_post_host_t::Run(screenshot_post_t& dialog) {
  screenshot_post_view_t view(dialog);
  // Each frame shows the paused game's last picture, with the dialog over it.
  win32::RunImGuiDialog(g_mainWindow, kPostTitle, view, [] {
    if (D3dapp) D3dapp->Present();
  });
}
