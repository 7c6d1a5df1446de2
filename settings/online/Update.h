#pragma once
// The update check: the update server is asked whether a newer version
// exists; an offer it makes is believed only when the answer is signed by
// the maker's key, is newer than this program and names plain files, each
// with its SHA-256. An accepted offer is downloaded on a worker into the
// user's private update folder, each file hashed while written and checked
// against its length and hash; only when every file matched is the program
// of the offer made executable and started, and only a started program ends
// the game. Anything else leaves the game running with an empty folder.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32/Window.h"
#include "platform/wininet/Signature.h"
#include "settings/online/InfoServer.h"

namespace online {

/// The update server's base address.
inline constexpr char kUpdateServerBase[] = "https://update.feldspire.example/";
/// The maker's public key that signs every update answer.
inline constexpr wininet::SignPublicKey kUpdatePublicKey = {
    0xfd, 0x7c, 0xbb, 0x4f, 0xa9, 0x90, 0xd4, 0x04, 0x81, 0x24, 0x2e, 0x82, 0x96, 0xc0, 0xee, 0x19,
    0xe2, 0xa9, 0x35, 0xe7, 0x52, 0x0b, 0xc6, 0x86, 0xc6, 0xb5, 0xce, 0x99, 0x8c, 0xea, 0x74, 0x0e};
/// The status of an answer that offers an update.
inline constexpr int kUpdateStatusOffer = 101;
/// The most bytes of an update answer.
inline constexpr size_t kUpdateAnswerBytes = 4095;
/// The largest file an update may bring.
inline constexpr uint64_t kMostUpdateFileBytes = 512ull << 20;
/// The longest file name an update may use.
inline constexpr size_t kMostUpdateNameBytes = 64;
/// The update folder below the user's cache folder of the product.
inline constexpr char kUpdateFolderName[] = "update";
/// The download dialog and its results.
inline constexpr int kUpdateDownloadDialog = 249;
inline constexpr int kUpdateDownloaded = 1;
inline constexpr int kUpdateFailed = 3;
/// The progress bar's range.
inline constexpr int kUpdatePerMille = 1000;
/// The shortest time between two changes of the progress text.
inline constexpr std::chrono::milliseconds kUpdateTextInterval{100};

/// The keys of an update answer, in the order they are tried.
enum update_key : int {
  kUpdateName = 0,
  kUpdateMajor = 1,
  kUpdateMinor = 2,
  kUpdateRevision = 3,
  kUpdateFile = 4,
  kUpdateExec = 5,
  kUpdateKeyCount = 6,
};

/// An update answer as read: every accepted line by key (equal keys in
/// arrival order), the last value of each key, and the checking lines.
struct UpdateOffer {
  std::multimap<int, std::string> entries;
  std::array<std::string, kUpdateKeyCount> slots;
  /// The "sha256=" value following each "file" line ("" when none followed), in file order.
  std::vector<std::string> fileHashes;
  /// The last line's "sig=" value and the answer bytes it signs.
  std::optional<std::string> signature;
  size_t signedBytes = 0;

  /// The value of the first entry of a key, "" when there is none.
  std::string First(int key) const;
  /// The version numbers from their slots (16 bits each).
  uint16_t major() const;
  uint16_t minor() const;
  uint16_t revision() const;
};

/// One file to fetch, as the offer names it.
struct UpdateFile {
  std::string address;
  std::string name;  ///< its plain name in the update folder
  wininet::Sha256Digest hash{};
  uint64_t size = 0;  ///< the Content-Length the server declared
};

/// The status of an answer: the decimal value of its first token (split at
/// " ", "\r" or "\n"), 0 when it has no digits.
int UpdateAnswerStatus(std::string_view answer);
/// Reads the lines of a status-101 answer into the offer; false (offer
/// empty) for any other status.
bool ParseUpdateOffer(std::string_view answer, UpdateOffer* offer);
/// "%s ver.%d.%02d%c": name, major, minor and the revision letter (a blank for 0).
std::string UpdateVersionText(const UpdateOffer& offer);
/// The plain file name an address ends with: [A-Za-z0-9._-], not "." or
/// "..", at most kMostUpdateNameBytes; "" when the last component is not one.
std::string UpdateFileName(std::string_view address);
/// Whether an offer may name a file at this address: no blank or line break, and one the transfer reaches.
bool IsUpdateAddressAllowed(const std::string& address);
/// Whether the offer's last line signs the answer bytes before it with the key.
bool IsUpdateOfferSigned(std::string_view answer, const UpdateOffer& offer, const wininet::SignPublicKey& key);
/// Checks an offer before it is shown: signed by the key over the bytes
/// before its last line, newer than the program, a name, a "file" line with
/// an allowed address, a plain name and a hash for every file, and an
/// "exec" among the files. Logs the reason of a refusal.
bool CheckUpdateOffer(std::string_view answer, const UpdateOffer& offer, const wininet::SignPublicKey& key,
                      std::vector<UpdateFile>* files, std::string* execName);

/// One download of an accepted offer on a worker thread.
class UpdateDownload {
 public:
  /// What the dialog shows.
  struct Progress {
    std::string text;  ///< CP932
    int perMille = 0;
    bool indeterminate = false;  ///< no file declared a length
  };
  /// A message for the player once the worker has ended.
  struct Message {
    std::string text;     ///< CP932
    std::string caption;  ///< CP932
  };

  UpdateDownload(std::vector<UpdateFile> files, std::string folder, RequestTimeouts timeouts = {},
                 std::chrono::milliseconds finishPause = std::chrono::seconds(1));
  /// Cancels a running worker and waits for it.
  ~UpdateDownload();
  UpdateDownload(const UpdateDownload&) = delete;
  UpdateDownload& operator=(const UpdateDownload&) = delete;

  /// Starts the worker.
  void Start();
  /// Sets the cancel flag, which the worker polls between reads.
  void Cancel() { cancel_ = true; }
  bool cancelled() const { return cancel_; }
  /// Waits for the worker to end.
  void Join();
  Progress progress() const;
  /// kUpdateDownloaded or kUpdateFailed once the worker has reported.
  std::optional<int> result() const;
  /// The failure message the worker left, taken once (window thread).
  std::optional<Message> TakeMessage();
  /// The files with their declared sizes (after the worker ended).
  const std::vector<UpdateFile>& files() const { return files_; }

 private:
  void Run();
  bool SizeFiles(HttpClient& client);
  bool FetchFile(HttpClient& client, const UpdateFile& file, uint64_t* done);
  void Fail(const std::string& text);
  void Finish(int result);
  void SetProgress(const UpdateFile& file, uint64_t fileDone, uint64_t done, bool textNow);

  std::vector<UpdateFile> files_;
  std::string folder_;
  RequestTimeouts timeouts_;
  std::chrono::milliseconds finishPause_;
  uint64_t total_ = 0;
  std::atomic<bool> cancel_{false};
  std::thread worker_;
  mutable std::mutex lock_;
  Progress progress_;
  std::optional<int> result_;
  std::optional<Message> message_;
  std::chrono::steady_clock::time_point lastText_{};
};

/// What the update check reaches outside itself; tests replace parts of it.
struct UpdateConfig {
  std::string base = kUpdateServerBase;
  /// The key every update answer must be signed with: none (no answer is trusted) until the program's
  /// start-up names the maker's.
  wininet::SignPublicKey publicKey{};
  RequestTimeouts timeouts;
  std::chrono::milliseconds finishPause{1000};
  /// Starts the program (path, working folder); true when it started.
  std::function<bool(const std::string&, const std::string&)> spawn;
  /// Runs the download dialog until the worker reports; its result. Null: the Dear ImGui dialog.
  std::function<int(UpdateDownload&, const std::string& caption)> runDialog;
};
/// The configuration in use.
UpdateConfig& GetUpdateConfig();
/// Back to the real server, key, spawn and dialog.
void ResetUpdateConfig();

/// The user's private update folder (CP932), made when missing; "" when it cannot be had.
std::string UpdateFolder();
/// Deletes every regular file of the update folder.
void ClearUpdateFolder();
/// The check: true only when a verified update was started and the game must end.
bool CheckForUpdate(win32::HWND owner);
/// The cancel button of the download dialog: asks "アップデートを中断しますか？"
/// (No the default); on Yes shows the hint and sets the cancel flag. True when cancelled.
bool AskCancelUpdate(win32::HWND owner, UpdateDownload& download);
/// Runs the Dear ImGui download dialog until the worker reports.
int RunUpdateDownloadDialog(win32::HWND owner, UpdateDownload& download, const std::string& caption);

}  // namespace online
