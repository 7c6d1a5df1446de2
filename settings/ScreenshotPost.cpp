#include "settings/ScreenshotPost.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/StringCast.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/InfoServer.h"

using namespace screenshot_post;

namespace {

bool g_screenshotPostOpen = false;

std::shared_ptr<screenshot_post_host_t>& PostHostSlot() {
  static std::shared_ptr<screenshot_post_host_t> host = std::make_shared<screenshot_post_host_t>();
  return host;
}

post_message_t PostFailureMessage() {
  return {sjis("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。"),
          sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR};
}

std::string PostBaseName(const std::string& path) {
  size_t at = win32::FindLastSeparator(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// The upload on its own thread: the form and the answer buffer belong to it until it is done.
struct screenshot_post_t::upload_t {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool answered = false;
  std::array<char, online::kInfoAnswerSize> answer{};
  std::thread thread;
};

std::string NormalizePostTitle(std::string_view cp932) {
  std::string title;
  size_t characters = 0;
  for (size_t i = 0; i < cp932.size() && characters < kTitleChars; ++characters) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (win32::IsDBCSLeadByte(c)) {
      // A lead byte without its trail byte ends the title.
      if (i + 1 >= cp932.size()) break;
      title.append(cp932.substr(i, 2));
      i += 2;
    } else {
      // The confirmation shows the title on a line of its own, and a form field keeps one line.
      title.push_back(c == '\r' || c == '\n' ? ' ' : static_cast<char>(c));
      ++i;
    }
  }
  return title;
}

screenshot_post_t::screenshot_post_t(std::string path) : path_(std::move(path)) {
  char answer[online::kInfoAnswerSize] = {};
  if (!online::GetOnlineServices().RequestInfo(kRegulationPage, nullptr, answer)) {
    EndWith(PostFailureMessage());
    return;
  }
  if (answer[0] == '*') {
    text_ = answer;
    return;
  }
  // Any other answer is the server's refusal; an empty one has no text of its own to show.
  if (answer[0] == '\0') EndWith(PostFailureMessage());
  else EndWith(post_message_t{answer, sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR});
}

screenshot_post_t::~screenshot_post_t() {
  if (upload_ && upload_->thread.joinable()) upload_->thread.join();
}

void screenshot_post_t::EndWith(std::optional<post_message_t> message) {
  ended_ = true;
  sending_ = false;
  message_ = std::move(message);
}

void screenshot_post_t::OnCommand(int id) {
  if (ended_ || sending_) return;
  if (id == kSendButton) Send();
  else if (id == kCancelButton) EndWith(std::nullopt);
}

void screenshot_post_t::Send() {
  title = NormalizePostTitle(title);
  if (title.empty()) {
    // An empty title never reaches the server.
    GetDialogHost().MessageBox(g_mainWindow, sjis("タイトルを入力してください。"), sjis("お知らせ"),
                               win32::MB_OK | win32::MB_ICONINFORMATION);
    return;
  }
  const std::string question = title + "\r\n" + sjis(spoiler ? "ネタバレ属性：あり" : "ネタバレ属性：なし") + "\r\n" +
                               sjis("この内容でアップロードしてもよろしいですか？");
  if (GetDialogHost().MessageBox(g_mainWindow, question, sjis("確認"),
                                 win32::MB_YESNO | win32::MB_ICONQUESTION | win32::MB_DEFBUTTON2) != win32::IDYES)
    return;
  win32::FindData found;
  if (!win32::FindFirstFile(path_, found)) {
    LogPrintf("posting: the screenshot %s is gone; nothing is sent.", LoggedPath(PostBaseName(path_)));
    EndWith(PostFailureMessage());
    return;
  }
  sending_ = true;
  text_ += sjis("\nデータをアップロード中です...");
  HttpForm form;
  form.AddField("comment", title);
  form.AddField("secret", spoiler ? "1" : "0");
  // The form sends the file's base name only: its folder names the player.
  form.AddFile("ss", path_);
  upload_ = std::make_shared<upload_t>();
  std::shared_ptr<online::OnlineServices> services = online::OnlineServicesInUse();
  upload_->thread = std::thread([upload = upload_, services, form = std::move(form)] {
    std::array<char, online::kInfoAnswerSize> answer{};
    bool answered = services->PostScreenshotForm(form, answer.data());
    std::lock_guard<std::mutex> hold(upload->lock);
    upload->answer = answer;
    upload->answered = answered;
    upload->done = true;
    upload->ended.notify_all();
  });
}

void screenshot_post_t::Poll() {
  if (!upload_ || ended_) return;
  {
    std::lock_guard<std::mutex> hold(upload_->lock);
    if (!upload_->done) return;
  }
  upload_->thread.join();
  if (!upload_->answered) {
    EndWith(PostFailureMessage());
    return;
  }
  // The status word may carry a sign here: a negative status is a refusal with its own text.
  char* word = upload_->answer.data();
  while (*word == ' ') ++word;
  const bool negative = word[0] == '-' && word[1] >= '0' && word[1] <= '9';
  const char* text = "";
  int status = online::ParseInfoAnswer(negative ? word + 1 : upload_->answer.data(), &text, nullptr, nullptr);
  if (negative) status = -status;
  if (status == online::kInfoStatusDone) {
    EndWith(post_message_t{text, sjis("お知らせ"), win32::MB_OK | win32::MB_ICONINFORMATION});
  } else if (status == online::kInfoStatusNone) {
    // An answer without any word has no text of its own to show.
    EndWith(PostFailureMessage());
  } else if (status > online::kInfoStatusDone || status < 0) {
    EndWith(post_message_t{text, sjis("エラー"), win32::MB_OK | win32::MB_ICONERROR});
  } else {
    EndWith(PostFailureMessage());
  }
}

void screenshot_post_t::Finish() {
  if (!upload_) return;
  {
    std::unique_lock<std::mutex> hold(upload_->lock);
    upload_->ended.wait(hold, [&] { return upload_->done; });
  }
  Poll();
}

void SetScreenshotPostHost(std::shared_ptr<screenshot_post_host_t> host) {
  PostHostSlot() = host ? std::move(host) : std::make_shared<screenshot_post_host_t>();
}

bool ScreenshotPostOpen() { return g_screenshotPostOpen; }

void OpenScreenshotPostDialog(const std::string& path) {
  // A second request while one is open (a key that reached the window meanwhile) shows nothing.
  if (g_screenshotPostOpen) return;
  g_screenshotPostOpen = true;
  std::optional<post_message_t> message;
  {
    screenshot_post_t dialog(path);
    if (!dialog.ended()) PostHostSlot()->Run(dialog);
    // A window closed or a quit while sending: the answer is still waited for and told.
    if (dialog.sending()) dialog.Finish();
    message = dialog.message();
  }
  if (message) GetDialogHost().MessageBox(g_mainWindow, message->text, message->caption, message->type);
  g_screenshotPostOpen = false;
}
