/*
 * Draws the fake editor and the Yes/No box as Dear ImGui dialogs over the main window. RunEditor
 * loads the memo, runs the editor's view frame by frame until the model has ended, then saves. The
 * view edits its own LF copy of the text and passes each change back to the model, which also
 * decides when a question is open; the view only shows it and returns the answer. Questions
 * outside the editor go through DisguiseMessageBox. Both entry points switch dialog-box mode on
 * before the dialog and off after it.
 */
#include "frontend/disguise/DisguiseView.h"

#include <algorithm>

#include <imgui_internal.h>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/ProgramVersion.h"
#include "frontend/sysmenu/Toplevel.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Shell.h"
#include "platform/win32/WindowEvents.h"

namespace disguise {

namespace {

// The letters in brackets are the keys DisguiseButtons tests, so text and key must change
// together.
constexpr const char* kDisguiseYesText = "はい(Y)";
constexpr const char* kDisguiseNoText = "いいえ(N)";
// Dear ImGui hides what follows "##" but counts it in the window's ID, so a question with an empty
// caption still has a usable one.
constexpr const char* kDisguiseQuestionId = "##disguise-question";
// Dear ImGui's font is loaded at this height; the editor scales it to its own.
constexpr float kDisguiseLoadedFontHeight = 16.0f;

// A menu text as Dear ImGui shows it: UTF-8, the "&" marks dropped, the key after a tab apart.
std::string DisguiseMenuText(const std::string& cp932, std::string* shortcut = nullptr) {
  std::string text = win32::AnsiToUtf8(cp932);
  // "終了(&X)" becomes "終了(X)". The tab is cut off even when the caller asks for no shortcut, so the
  // key never shows within the text.
  text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  if (size_t tab = text.find('\t'); tab != std::string::npos) {
    if (shortcut) *shortcut = text.substr(tab + 1);
    text.erase(tab);
  }
  return text;
}

// The model's text has CR LF line ends while Dear ImGui works with LF alone; Frame passes the
// edited buffer through NormalizeLineBreaks on the way back.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Lets the input box grow the string it edits in place. The resize may move the characters, so Buf
// must be pointed at the new storage before Dear ImGui goes on writing.
int ResizeDisguiseBuffer(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(size_t(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// The Yes and No buttons with "No" where the focus starts; 6, 7 or 0 while unanswered.
int DisguiseButtons() {
  int answer = 0;
  if (ImGui::Button(kDisguiseYesText, ImVec2(96.0f, 0.0f))) answer = kAnswerYes;
  ImGui::SameLine();
  if (ImGui::Button(kDisguiseNoText, ImVec2(96.0f, 0.0f))) answer = kAnswerNo;
  // Applies to the item drawn last, so it must stay directly after the No button.
  ImGui::SetItemDefaultFocus();
  // The keys are tested after the buttons and No comes last, so No wins when both answers arrive
  // in one frame. Cancel counts as No too.
  if (win32::DialogKeyPressed('Y')) answer = kAnswerYes;
  if (win32::DialogKeyPressed('N') || ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed))
    answer = kAnswerNo;
  return answer;
}

std::vector<std::string> QuestionTexts(const question_t& question) {
  return {win32::AnsiToUtf8(question.text), win32::AnsiToUtf8(question.caption), kDisguiseYesText,
          kDisguiseNoText};
}

void RepaintMainWindow() {
  // DisguiseMessageBox does not check for the drawing application before it passes this callback,
  // hence the test here.
  if (D3dapp) D3dapp->Present();
}

}  // namespace

// ---- the editor ----

editor_view_t::editor_view_t(notepad_t& editor) : editor_(editor) {
  buffer_ = WithoutCarriageReturns(editor.text());
}

// Lists the texts the view may show, among them both questions before either is asked and the
// product caption, which a question can fall back to.
std::vector<std::string> editor_view_t::Texts() const {
  std::vector<std::string> texts = {buffer_, kDisguiseYesText, kDisguiseNoText,
                                    win32::AnsiToUtf8(ReturnQuestion()), win32::AnsiToUtf8(QuitQuestion()),
                                    win32::AnsiToUtf8(EditorCaption()), win32::AnsiToUtf8(GetProductCaption())};
  for (const editor_menu_t& menu : EditorMenu()) {
    texts.push_back(DisguiseMenuText(menu.text));
    for (const editor_menu_item_t& item : menu.items) texts.push_back(DisguiseMenuText(item.text));
  }
  // The kana and the Japanese punctuation, so a memo typed afresh shows.
  std::u16string kana;
  // Covers U+3000 to U+30FF, 256 characters: punctuation, hiragana and katakana.
  for (char16_t c = 0x3000; c < 0x3100; ++c) kana += c;
  texts.push_back(win32::WideToMultiByte(win32::CP_UTF8, kana));
  return texts;
}

bool editor_view_t::TakeCloseRequest() {
  // Command ignores requests while a question is open, so closing the window again neither
  // replaces nor answers it.
  editor_.CloseRequest();
  return true;
}

bool editor_view_t::Frame() {
  ImGuiIO& io = ImGui::GetIO();
  // Tested before the drawing, so the question it opens can appear in this same frame.
  if (win32::DialogKeyPressed(win32::VK_F1) && !editor_.question()) editor_.Command(kCommandToggle);

  // A plain editor: white page, black text, grey menu bar.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, IM_COL32(240, 240, 240, 255));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(250, 250, 250, 255));
  ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(204, 232, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(204, 232, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(225, 225, 225, 255));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(229, 241, 251, 255));
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(160, 160, 160, 255));
  // A system box does not darken the editor behind it.
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##disguise-editor", nullptr, flags)) {
    if (ImGui::BeginMenuBar()) {
      for (const editor_menu_t& menu : EditorMenu()) {
        // EndMenu may only follow a BeginMenu that returned true, so a closed menu is skipped
        // whole.
        if (!ImGui::BeginMenu(DisguiseMenuText(menu.text).c_str())) continue;
        for (const editor_menu_item_t& item : menu.items) {
          std::string shortcut;
          std::string text = DisguiseMenuText(item.text, &shortcut);
          if (ImGui::MenuItem(text.c_str(), shortcut.empty() ? nullptr : shortcut.c_str())) editor_.Command(item.id);
        }
        ImGui::EndMenu();
      }
      ImGui::EndMenuBar();
    }
    // The message font at the editor's height.
    if (editor_.font().height() > 0)
      ImGui::SetWindowFontScale(float(editor_.font().height()) / kDisguiseLoadedFontHeight);
    // The focus call acts on the next widget, the edit box. While a question is open it waits, or
    // it would take the focus away from the buttons.
    if (focusEdit_ && !editor_.question()) {
      ImGui::SetKeyboardFocusHere();
      focusEdit_ = false;
    }
    // The size passed is the string's capacity plus one for the ending zero; beyond that the
    // resize callback steps in. The call returns true only when the text was edited, so an
    // untouched memo stays in the model as it was loaded.
    if (ImGui::InputTextMultiline("##memo", buffer_.data(), buffer_.capacity() + 1, ImVec2(-1.0f, -1.0f),
                                  ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AllowTabInput,
                                  ResizeDisguiseBuffer, &buffer_))
      editor_.text() = sysmenu::NormalizeLineBreaks(buffer_);
    ImGui::SetWindowFontScale(1.0f);

    // The question over the editor.
    if (const question_t* question = editor_.question()) {
      const std::string title = win32::AnsiToUtf8(question->caption) + kDisguiseQuestionId;
      // OpenPopup is called once per question, not in every frame; the flag is cleared with the
      // answer so the next question opens its own pop-up.
      if (!questionOpen_) {
        ImGui::OpenPopup(title.c_str());
        questionOpen_ = true;
      }
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 12.0f));
      if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(win32::AnsiToUtf8(question->text).c_str());
        ImGui::Spacing();
        if (int answer = DisguiseButtons()) {
          // Must be called between BeginPopupModal and EndPopup, as it closes the pop-up being
          // drawn.
          ImGui::CloseCurrentPopup();
          questionOpen_ = false;
          // The focus goes back to the edit box.
          focusEdit_ = true;
          editor_.Answer(answer);
        }
        ImGui::EndPopup();
      }
      ImGui::PopStyleVar();
    }
  }
  // End is due even when Begin returned false. The pops must match the pushes above, 2 variables
  // and 12 colours, so adding a push means raising its count.
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(12);
  // Read after the answer was passed on, so an answer that ends the editor makes this the last
  // frame.
  return !editor_.ended();
}

bool disguise_host_t::RunEditor(notepad_t& editor) {
  // Only over the game's own drawing window; without one the black screen stands in.
  if (!D3dapp || !win32::GetSdlWindow(g_mainWindow)) return false;
  // Dialog-box mode pauses the game while the editor is open.
  EnableDialogBox(true);
  // Has to come before the view is made, because its constructor copies the editor's text.
  editor.Open();
  bool shown = false;
  {
    editor_view_t view(editor);
    shown = win32::RunImGuiDialog(g_mainWindow, win32::AnsiToUtf8(EditorCaption()), view, RepaintMainWindow);
  }
  // Frame has already handed over each edit, so the memo can be saved although the view is gone.
  // This runs even when the dialog could not be shown, to close what Open began.
  editor.End();
  EnableDialogBox(false);
  return shown;
}

// ---- the question box ----

std::vector<std::string> question_view_t::Texts() const { return QuestionTexts(question_); }

bool question_view_t::Frame() {
  ImGuiIO& io = ImGui::GetIO();
  // The pivot of 0.5 places the box's middle, not its corner, at the centre: 320, 240 on a 640 by
  // 480 display. Repeating it in each frame keeps the box centred while it sizes itself.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(225, 225, 225, 255));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(229, 241, 251, 255));
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, IM_COL32(240, 240, 240, 255));
  ImGui::PushStyleColor(ImGuiCol_TitleBg, IM_COL32(240, 240, 240, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 12.0f));
  const std::string title = win32::AnsiToUtf8(question_.caption) + kDisguiseQuestionId;
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted(win32::AnsiToUtf8(question_.text).c_str());
    ImGui::Spacing();
    answer_ = DisguiseButtons();
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(6);
  // Both 6 and 7 end the dialog; 0 keeps it running.
  return answer_ == 0;
}

int DisguiseMessageBox(const question_t& question) {
  EnableDialogBox(true);
  question_view_t view(question);
  int answer = kAnswerNo;
  if (win32::RunImGuiDialog(g_mainWindow, win32::AnsiToUtf8(question.caption), view, RepaintMainWindow)) {
    // A box closed without an answer counts as No, the default button.
    if (view.answer() == kAnswerYes) answer = kAnswerYes;
  } else {
    // The system box takes the CP932 strings unconverted, unlike the view. Its second button, No,
    // is the default, and any result but IDYES counts as No.
    answer = win32::MessageBox(g_mainWindow, question.text.c_str(), question.caption.c_str(),
                               win32::MB_YESNO | win32::MB_DEFBUTTON2) == win32::IDYES
                 ? kAnswerYes
                 : kAnswerNo;
  }
  EnableDialogBox(false);
  return answer;
}

int disguise_host_t::AskQuestion(const question_t& question) { return DisguiseMessageBox(question); }

}  // namespace disguise
