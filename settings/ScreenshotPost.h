#pragma once
// The posting dialog over the paused game: it asks the information server
// for its posting rules, takes a title and the spoiler switch, asks for
// confirmation and posts the screenshot just saved with them. The upload
// runs on a thread of its own while the dialog shows that it is sending;
// its answer is taken on the window thread. The dialog is a model: its view
// draws it and calls `Poll` each frame.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace screenshot_post {
inline constexpr int kDialogId = 251;
inline constexpr int kRulesText = 1100;
inline constexpr int kTitleLabel = 1101;
inline constexpr int kTitleBox = 1102;
inline constexpr int kSpoilerBox = 1103;
inline constexpr int kSendButton = 1;
inline constexpr int kCancelButton = 2;
/// The most characters of a title.
inline constexpr size_t kTitleChars = 140;
/// The dialog's result however it ends.
inline constexpr int kEnded = -1;
/// The rules page below the product's folder.
inline constexpr char kRegulationPage[] = "../ss_regulation.php";
}  // namespace screenshot_post

/// A message shown once the dialog has ended (CP932 texts, a message-box type).
struct post_message_t {
  std::string text;
  std::string caption;
  unsigned type = 0;
};

/// A title as it is posted: each CR and LF a blank, at most kTitleChars characters (CP932, cut
/// between whole characters).
std::string NormalizePostTitle(std::string_view cp932);

class screenshot_post_t {
 public:
  /// Opens for the screenshot file at the path: asks the server for its rules. Without rules
  /// (no answer, or an answer not beginning with "*") the dialog has ended with its message.
  explicit screenshot_post_t(std::string path);
  /// Waits for an upload still running.
  ~screenshot_post_t();
  screenshot_post_t(const screenshot_post_t&) = delete;
  screenshot_post_t& operator=(const screenshot_post_t&) = delete;

  /// The text 1100: the rules, then the sending notice (CP932).
  const std::string& text() const { return text_; }
  /// The title box (CP932) and the spoiler switch the view edits.
  std::string title;
  bool spoiler = false;
  /// The label and the title box are usable (not while sending).
  bool title_enabled() const { return !sending_; }
  bool sending() const { return sending_; }

  /// Buttons: kSendButton asks and sends, kCancelButton ends (not while sending).
  void OnCommand(int id);
  /// Window thread, each frame: takes the answer of a finished upload and ends the dialog.
  void Poll();
  /// Waits for the upload to end and takes its answer (tests, and the program's end).
  void Finish();

  bool ended() const { return ended_; }
  int result() const { return screenshot_post::kEnded; }
  /// The message to show now that the dialog has ended, if any.
  const std::optional<post_message_t>& message() const { return message_; }

 private:
  struct upload_t;
  void Send();
  void EndWith(std::optional<post_message_t> message);

  std::string path_;
  std::string text_;
  bool sending_ = false;
  bool ended_ = false;
  std::optional<post_message_t> message_;
  std::shared_ptr<upload_t> upload_;
};

/// How the dialog is shown: the real host draws it over the main window; tests drive it.
class screenshot_post_host_t {
 public:
  virtual ~screenshot_post_host_t() = default;
  virtual void Run(screenshot_post_t& dialog);
};
void SetScreenshotPostHost(std::shared_ptr<screenshot_post_host_t> host);

/// The posting dialog for the screenshot just saved, then its message. A request while it is open
/// shows no second one.
void OpenScreenshotPostDialog(const std::string& path);
/// Whether the dialog is open now.
bool ScreenshotPostOpen();
