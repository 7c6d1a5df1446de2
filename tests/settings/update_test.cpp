// The update check against a loopback server that serves offers signed by a
// key pair made here: the request's form, an offer read line by line, a good
// update started only after every file matched its signed hash, and every
// kind of bad offer, bad file or bad server refused with nothing started and
// nothing left in the private update folder.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/DialogBox.h"
#include "foundation/ProductInfo.h"
#include "foundation/StringCast.h"
#include "foundation/VersionInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Shell.h"
#include "settings/online/Update.h"
#include "tests/testkit/GameTestServer.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers each message box at once with "answer" and records what was shown. Texts and captions
// are pushed in pairs, so the same index in both lists means the same box. They arrive in the ANSI
// code page and are converted, so that they compare equal to the UTF-8 literals of the tests.
class AnsweringDialogHost : public DialogHost {
 public:
  int answer = win32::IDYES;
  std::vector<std::string> captions;  // UTF-8
  std::vector<std::string> texts;     // UTF-8
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned) override {
    texts.push_back(win32::AnsiToUtf8(text));
    captions.push_back(win32::AnsiToUtf8(caption));
    return answer;
  }
};

// A fresh signing pair for each object. Two objects therefore do not accept each other's
// signatures, which is how the "signed by another key" case is made.
struct KeyPair {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  KeyPair() { crypto_sign_keypair(publicKey, secretKey); }
  wininet::SignPublicKey Public() const {
    wininet::SignPublicKey key{};
    std::copy(std::begin(publicKey), std::end(publicKey), key.begin());
    return key;
  }
};

std::string Base64(const unsigned char* bytes, size_t count) {
  // The library's length counts the terminating zero, which must not stay in the text. For a
  // 64-byte signature it is 89, and the resize below leaves 88 characters.
  std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

using testkit::Sha256Hex;

// The answer with its last line: the signature of every byte before it.
std::string Sign(const std::string& body, const KeyPair& keys) {
  // The signature covers the body alone, without "sig=". The body has to end with a newline, or
  // the signature would be glued to the last value instead of standing on its own line.
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       keys.secretKey);
  return body + "sig=" + Base64(signature, sizeof signature) + "\n";
}

// A higher major number makes the offer newer whatever minor and revision it carries or leaves
// out.
int NewerMajor() { return velmo::kVersionMajor + 1; }

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // Iterating a missing folder would throw, so it counts as empty. The order of the names is
  // unspecified; a comparison with more than one name would have to sort them first.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// ---- reading offers ----

TEST(UpdateOfferTest, ReadsTheKeysOfAnOffer) {
  struct Case {
    const char* what;
    std::string answer;
    std::string name, exec;
    std::vector<std::string> files;
    std::string version;
  };
  // The version text pads the minor number to two digits and ends with a space for revision 0 or a
  // letter for a higher one: 1, 5 and 2 give "1.05b". Numbers that are absent count as 0, hence
  // "0.00 ". Lines are split at the newline alone, so a carriage return before it stays in the
  // value.
  const Case cases[] = {
      {"keys in capitals count", "101 ok\nNAME=Game\nMajor=2\nMINOR=3\nRevision=0\nFILE=https://h/a.bin\nExec=a.bin",
       "Game", "a.bin", {"https://h/a.bin"}, "Game ver.2.03 "},
      {"\"files=\" is not a file line", "101\nname=G\nfiles=https://h/x\nfile=https://h/y\nexec=y", "G", "y",
       {"https://h/y"}, "G ver.0.00 "},
      {"revision 2 is the letter b", "101 x\nname=G\nmajor=1\nminor=5\nrevision=2", "G", "", {}, "G ver.1.05b"},
      {"a file offered twice is listed twice", "101\nname=G\nfile=https://h/a\nfile=https://h/a\nexec=a", "G", "a",
       {"https://h/a", "https://h/a"}, "G ver.0.00 "},
      {"a value keeps a carriage return", "101\r\nname=G\r\n", "G\r", "", {}, "G\r ver.0.00 "},
  };
  for (const Case& c : cases) {
    online::UpdateOffer offer;
    ASSERT_TRUE(online::ParseUpdateOffer(c.answer, &offer)) << c.what;
    EXPECT_EQ(offer.First(online::kUpdateName), c.name) << c.what;
    EXPECT_EQ(offer.First(online::kUpdateExec), c.exec) << c.what;
    std::vector<std::string> files;
    // Entries with an equal key keep the order they were inserted in, so this also checks that
    // files come out in the order of the offer, duplicates included.
    for (auto [it, end] = offer.entries.equal_range(online::kUpdateFile); it != end; ++it) files.push_back(it->second);
    EXPECT_EQ(files, c.files) << c.what;
    EXPECT_EQ(online::UpdateVersionText(offer), c.version) << c.what;
  }
}

TEST(UpdateOfferTest, OnlyStatus101Offers) {
  online::UpdateOffer offer;
  // The status is read as a whole number, so "1010" is not taken for 101 by its first three
  // digits. An answer without leading digits gives status 0.
  for (const char* answer : {"", "abc\nname=G", "100 ok\nname=G", "1010\nname=G", "  \r\n"})
    EXPECT_FALSE(online::ParseUpdateOffer(answer, &offer)) << answer;
  EXPECT_EQ(online::UpdateAnswerStatus("abc"), 0);
  // Line breaks before the number are skipped, and the number ends at the first character that is
  // not a digit.
  EXPECT_EQ(online::UpdateAnswerStatus("\r\n101"), 101);
  EXPECT_EQ(online::UpdateAnswerStatus("101x rest"), 101);
}

TEST(UpdateOfferTest, TheSignatureIsTheLastLineOnly) {
  online::UpdateOffer offer;
  ASSERT_TRUE(online::ParseUpdateOffer("101\nname=G\nsig=AAAA\n", &offer));
  ASSERT_TRUE(offer.signature);
  EXPECT_EQ(*offer.signature, "AAAA");
  // The count stops where the signature line starts: 4 bytes for "101\n" and 7 for "name=G\n", so
  // 11. These are the bytes that the signature is checked against.
  EXPECT_EQ(offer.signedBytes, std::string("101\nname=G\n").size());
  // The same object is parsed into again, so this also shows that the signature found before is
  // cleared. With a line after it, "sig=" does not count as the signature.
  ASSERT_TRUE(online::ParseUpdateOffer("101\nsig=AAAA\nname=G\n", &offer));
  EXPECT_FALSE(offer.signature);
}

TEST(UpdateOfferTest, FileNamesArePlainNames) {
  EXPECT_EQ(online::UpdateFileName("https://h/dir/Game-1.2_x.bin"), "Game-1.2_x.bin");
  // The query has to be cut off before the last slash is looked for, otherwise the slash inside
  // "1/2" would make the name "2".
  EXPECT_EQ(online::UpdateFileName("https://h/dir/a.bin?x=1/2"), "a.bin");
  // The name becomes part of a path in the update folder, so whatever could leave that folder or
  // be read in another way gives an empty name: no name at all, dots alone, percent signs,
  // backslashes, blanks, control characters and bytes beyond ASCII.
  for (const char* bad : {"https://h/dir/", "https://h/.", "https://h/..", "https://h/a%2fb", "https://h/a\\b",
                          "https://h/a b", "https://h/a\x01", "https://h/\x82\xa0"})
    EXPECT_EQ(online::UpdateFileName(bad), "") << bad;
  // 64 characters are the longest name accepted. One more gives an empty name, not a shortened
  // one.
  EXPECT_EQ(online::UpdateFileName("https://h/" + std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(online::UpdateFileName("https://h/" + std::string(65, 'a')), "");
}

TEST(UpdateOfferTest, OnlyHttpsOrTheLoopbackAddress) {
  EXPECT_TRUE(online::IsUpdateAddressAllowed("https://update.example/a"));
  EXPECT_TRUE(online::IsUpdateAddressAllowed("http://127.0.0.1:8080/a"));
  EXPECT_FALSE(online::IsUpdateAddressAllowed("http://update.example/a"));
  // Plain http is tied to the literal address. "localhost" is a name that has to be resolved
  // first, so it is refused like other hosts.
  EXPECT_FALSE(online::IsUpdateAddressAllowed("http://localhost/a"));
  EXPECT_FALSE(online::IsUpdateAddressAllowed("ftp://update.example/a"));
  EXPECT_FALSE(online::IsUpdateAddressAllowed("file:///etc/passwd"));
}

// ---- against the loopback server ----

constexpr char kGameBytes[] = "#!/bin/sh\necho started > started.txt\n";

// Points the update check at a server inside the test and replaces the steps that would need a
// player. The usual order is to serve an offer, serve its file, call CheckForUpdate, and then look
// at the recorded requests, message boxes and starts as well as the contents of the update folder.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dialogs_ = std::make_shared<AnsweringDialogHost>();
    SetDialogHost(dialogs_);
    server_ = std::make_unique<testkit::HttpTestServer>(testkit::HttpTestServer::Mode::Reply, 64, 60s);
    // This is a reference to the program-wide configuration, not a copy. What is set here lasts
    // until ResetUpdateConfig in TearDown.
    online::UpdateConfig& config = online::GetUpdateConfig();
    config.base = server_->Url("/update");
    // Makes this fixture's pair the trusted one, so offers signed with keys_ pass the signature
    // check.
    config.publicKey = keys_.Public();
    config.timeouts = online::RequestTimeouts{1000, 700, 3000, 3000};
    config.finishPause = 0ms;
    // Records the start instead of running the program, and reports success so that the check ends
    // as it does after a real start.
    config.spawn = [this](const std::string& path, const std::string& folder) {
      spawned_.push_back({path, folder});
      return true;
    };
    // Takes the place of the progress window: it polls until the download has a result. A cancel
    // is requested once some bytes have arrived, so that it hits a transfer under way. The test
    // for cancelled() keeps the question from being put again after it was answered with yes.
    config.runDialog = [this](online::UpdateDownload& download, const std::string&) {
      while (!download.result()) {
        if (cancelDuringDownload_ && download.progress().perMille > 0 && !download.cancelled())
          online::AskCancelUpdate(nullptr, download);
        std::this_thread::sleep_for(2ms);
      }
      // The result can be set shortly before the worker ends. Joining first means that the thread
      // is done with the download object when the caller goes on.
      download.Join();
      return *download.result();
    };
    folder_ = win32::AnsiToUtf8(online::UpdateFolder());
    // The tests build paths by appending to this name. If it were empty, "/game.sh" would point at
    // the root of the file system.
    ASSERT_FALSE(folder_.empty());
    // Tests that search the log must not find lines left by an earlier one.
    testkit::ResetLog();
  }
  void TearDown() override {
    // The configured functions hold a pointer to this fixture, so they have to be dropped before
    // it is destroyed.
    online::ResetUpdateConfig();
    SetDialogHost(nullptr);
  }

  std::string FileUrl(const std::string& name) const { return server_->Url("/files/" + name); }
  void ServeFile(const std::string& name, const std::string& bytes) {
    testkit::HttpTestReply reply;
    reply.body = bytes;
    server_->SetReplyFor("/files/" + name, reply);
  }
  // An offer of one file "game.sh" with these bytes' hash, signed.
  std::string GoodOffer(const std::string& bytes = kGameBytes) const {
    // The hash comes from the argument, not from what the server will send. A test can therefore
    // pair this valid offer with different served bytes. Minor 1 and revision 2 appear to the
    // player as ".01b".
    return Sign("101 update\nname=Velmo Update\nmajor=" + std::to_string(NewerMajor()) +
                    "\nminor=1\nrevision=2\nfile=" + FileUrl("game.sh") + "\nsha256=" + Sha256Hex(bytes) +
                    "\nexec=game.sh\n",
                keys_);
  }
  void ServeOffer(const std::string& answer) {
    testkit::HttpTestReply offer;
    offer.body = answer;
    server_->SetReplyFor("/update", offer);
  }
  // Both halves matter: nothing was started, and no partly or wrongly downloaded file stayed
  // behind.
  void ExpectRefusedAndClean(const char* what) {
    EXPECT_TRUE(spawned_.empty()) << what;
    EXPECT_TRUE(FilesIn(folder_).empty()) << what;
  }

  KeyPair keys_;
  std::shared_ptr<AnsweringDialogHost> dialogs_;
  std::unique_ptr<testkit::HttpTestServer> server_;
  struct Spawned {
    std::string path, folder;
  };
  std::vector<Spawned> spawned_;
  std::string folder_;
  bool cancelDuringDownload_ = false;
};

TEST_F(UpdateCheckTest, AGoodUpdateIsStartedAfterItsFilesMatched) {
  ServeOffer(GoodOffer());
  ServeFile("game.sh", kGameBytes);
  EXPECT_TRUE(online::CheckForUpdate(nullptr));

  auto requests = server_->Requests();
  // The first request is the check itself; the requests for the file come after it. An assert is
  // used because the next lines index the list.
  ASSERT_GE(requests.size(), 1u);
  char line[256];
  std::snprintf(line, sizeof line, "GET /update?product=%s&type=release&major=%d&minor=%d&revision=%d HTTP/1.1",
                velmo::kProductWord, velmo::kVersionMajor, velmo::kVersionMinor, velmo::kVersionRevision);
  EXPECT_EQ(requests[0].requestLine, line);
  ASSERT_EQ(spawned_.size(), 1u);
  EXPECT_EQ(spawned_[0].path, folder_ + "/game.sh");
  EXPECT_EQ(spawned_[0].folder, folder_);
  EXPECT_EQ(testkit::ReadBytes(fs::path(folder_) / "game.sh"), kGameBytes);
  // Mode 0700 on the file and on its folder: the owner can run the program, and other users can
  // neither read nor replace it between the hash check and the start.
  struct stat info {};
  ASSERT_EQ(::stat((folder_ + "/game.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(dialogs_->texts.size(), 1u);
  // One box in total: the question. The new version stands in it as major, ".01" for minor 1 and
  // "b" for revision 2.
  EXPECT_EQ(dialogs_->texts[0], "Velmo Update ver." + std::to_string(NewerMajor()) +
                                    ".01b が見つかりました。\nアップデートを行いますか？");
}

TEST_F(UpdateCheckTest, TheRealStartRunsTheVerifiedProgramInItsFolder) {
  online::GetUpdateConfig().spawn = nullptr;  // the program's own posix_spawn
  ServeOffer(GoodOffer());
  ServeFile("game.sh", kGameBytes);
  ASSERT_TRUE(online::CheckForUpdate(nullptr));
  // The script writes to a relative path, so finding the marker here also proves that the program
  // was started with the update folder as its working directory.
  fs::path marker = fs::path(folder_) / "started.txt";
  // The started shell creates the marker before it writes it: wait for the line, not the file.
  for (int i = 0; i < 1000 && testkit::ReadBytes(marker) != "started\n"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(testkit::ReadBytes(marker), "started\n");
}

TEST_F(UpdateCheckTest, AFileOfferedTwiceIsFetchedTwiceIntoOneTarget) {
  std::string hash = Sha256Hex(kGameBytes);
  // Each "file=" line is followed by its own "sha256=" line, also when the address is a repeat.
  ServeOffer(Sign("101\nname=U\nmajor=" + std::to_string(NewerMajor()) + "\nfile=" + FileUrl("game.sh") +
                      "\nsha256=" + hash + "\nfile=" + FileUrl("game.sh") + "\nsha256=" + hash + "\nexec=game.sh\n",
                  keys_));
  ServeFile("game.sh", kGameBytes);
  EXPECT_TRUE(online::CheckForUpdate(nullptr));
  EXPECT_EQ(server_->Requests().size(), 5u);  // the check, two sizes, two downloads
  // Both downloads share one file name, so the second must replace the first without failing on it
  // or leaving another file.
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"game.sh"});
}

TEST_F(UpdateCheckTest, RefusingTheOfferShowsTheHint) {
  // The same answer goes to the question and to the hint after it. The single request below shows
  // that saying no ends the matter before the file is even asked for.
  dialogs_->answer = win32::IDNO;
  ServeOffer(GoodOffer());
  EXPECT_FALSE(online::CheckForUpdate(nullptr));
  ASSERT_EQ(dialogs_->captions.size(), 2u);
  EXPECT_EQ(dialogs_->captions[1], "お知らせ");
  EXPECT_EQ(dialogs_->texts[1], "環境設定でアップデートのチェックを行わないようにすることが出来ます。");
  EXPECT_EQ(server_->Requests().size(), 1u);
  ExpectRefusedAndClean("refused");
}

TEST_F(UpdateCheckTest, BadOffersAreNoOffers) {
  KeyPair foreign;
  std::string hash = Sha256Hex(kGameBytes);
  std::string newer = "\nmajor=" + std::to_string(NewerMajor());
  // Adds a valid status, name, newer version and signature around the given lines, so a case built
  // with it can be refused for those lines alone.
  auto offer = [&](const std::string& lines) { return Sign("101 update\nname=U" + newer + "\n" + lines, keys_); };
  std::string good = GoodOffer();
  std::string flipped = good;
  // Index 15 is the "=" of "name=", as "101 update" and its newline take 0 to 10. The flip turns
  // it into "<" and the name is lost. The forged message is still expected, so the signature must
  // be checked before the missing name is noticed.
  flipped[15] ^= 1;
  struct Case {
    const char* what;
    std::string answer;
    bool forged = false;  // not signed by the trusted key: the player is told why no update comes
  };
  // Two cases are easy to misread. A line after the signature makes the offer count as unsigned,
  // even though the signed part is intact. The short hash drops two of 64 hex digits, which leaves
  // valid digits of the wrong length.
  const Case cases[] = {
      {"no signature", good.substr(0, good.find("sig=")), true},
      {"a byte of the answer flipped", flipped, true},
      {"signed by another key",
       Sign("101 update\nname=U" + newer + "\nfile=" + FileUrl("game.sh") + "\nsha256=" + hash + "\nexec=game.sh\n",
            foreign),
       true},
      {"a line after the signature", good + "exec=other\n", true},
      {"not newer", Sign("101\nname=U\nmajor=" + std::to_string(velmo::kVersionMajor) + "\nminor=" +
                             std::to_string(velmo::kVersionMinor) + "\nrevision=" +
                             std::to_string(velmo::kVersionRevision) + "\nfile=" + FileUrl("game.sh") + "\nsha256=" +
                             hash + "\nexec=game.sh\n",
                         keys_)},
      {"no name", Sign("101\nmajor=" + std::to_string(NewerMajor()) + "\nfile=" + FileUrl("game.sh") + "\nsha256=" +
                           hash + "\nexec=game.sh\n",
                       keys_)},
      {"no file", offer("exec=game.sh\n")},
      {"no exec", offer("file=" + FileUrl("game.sh") + "\nsha256=" + hash + "\n")},
      {"exec not among the files", offer("file=" + FileUrl("game.sh") + "\nsha256=" + hash + "\nexec=other.sh\n")},
      {"no hash", offer("file=" + FileUrl("game.sh") + "\nexec=game.sh\n")},
      {"a short hash", offer("file=" + FileUrl("game.sh") + "\nsha256=" + hash.substr(2) + "\nexec=game.sh\n")},
      {"a plain http address", offer("file=http://localhost:" + std::to_string(server_->port()) +
                                     "/files/game.sh\nsha256=" + hash + "\nexec=game.sh\n")},
      {"an empty name", offer("file=" + FileUrl("") + "\nsha256=" + hash + "\nexec=game.sh\n")},
      {"a name ..", offer("file=" + FileUrl("..") + "\nsha256=" + hash + "\nexec=..\n")},
      {"a name with %", offer("file=" + FileUrl("a%2e") + "\nsha256=" + hash + "\nexec=a%2e\n")},
      {"a name with a backslash", offer("file=" + FileUrl("a\\b") + "\nsha256=" + hash + "\nexec=a\\b\n")},
      {"a name too long", offer("file=" + FileUrl(std::string(65, 'a')) + "\nsha256=" + hash + "\nexec=" +
                                std::string(65, 'a') + "\n")},
      {"a status without digits", Sign("abc\nname=U" + newer + "\nfile=" + FileUrl("game.sh") + "\nsha256=" + hash +
                                           "\nexec=game.sh\n",
                                       keys_)},
  };
  // The file is there and matches its hash, so a refusal below cannot come from a failed download.
  ServeFile("game.sh", kGameBytes);
  for (const Case& c : cases) {
    ServeOffer(c.answer);
    // The server's list grows over all cases, so only the difference tells what this one asked
    // for.
    size_t before = server_->Requests().size();
    EXPECT_FALSE(online::CheckForUpdate(nullptr)) << c.what;
    EXPECT_EQ(server_->Requests().size(), before + 1) << c.what << ": nothing but the check was asked";
    // No question for a bad offer; a forged one is told as such, once.
    if (c.forged) {
      ASSERT_EQ(dialogs_->texts.size(), 1u) << c.what;
      EXPECT_EQ(dialogs_->texts[0],
                "アップデートの情報を確認できませんでした。\n配布元の署名と一致しないため、アップデートは行いません。")
          << c.what;
      EXPECT_EQ(dialogs_->captions[0], "エラー") << c.what;
    } else {
      // These offers carry a valid signature or fail on their status, so they are dropped silently
      // and the player is not bothered.
      EXPECT_TRUE(dialogs_->texts.empty()) << c.what;
    }
    // Emptied for the next case, whose checks count the boxes from zero.
    dialogs_->texts.clear();
    dialogs_->captions.clear();
    ExpectRefusedAndClean(c.what);
  }
}

// One way for a download to go wrong. "served" is copied into the reply's body just before use, so
// the cases set only the reply fields that differ from a normal answer.
struct BadFile {
  const char* what;
  std::string served;          // the bytes the server sends
  testkit::HttpTestReply how;  // its misbehaviour
};

TEST_F(UpdateCheckTest, BadFilesAreRefusedAndRemoved) {
  std::string flipped = kGameBytes;
  // Turns the "b" of "/bin" into "c". The length stays the same, so only the hash can tell the
  // difference.
  flipped[3] ^= 1;
  std::vector<BadFile> cases;
  cases.push_back({"a flipped byte", flipped, {}});
  cases.push_back({"other bytes", "echo other\n", {}});
  {
    testkit::HttpTestReply r;
    r.noLength = true;
    cases.push_back({"no Content-Length", kGameBytes, r});
  }
  {
    testkit::HttpTestReply r;
    // The script has 37 bytes. The reply promises 47 and closes after 37, so the contents are
    // complete but the transfer is not.
    r.contentLength = std::string(kGameBytes).size() + 10;
    r.closeAfter = std::string(kGameBytes).size();
    cases.push_back({"a short body", kGameBytes, r});
  }
  {
    testkit::HttpTestReply r;
    // Ten bytes are exactly the script's first line, so what fits the declared length is a
    // well-formed but different file.
    r.contentLength = 10;
    cases.push_back({"a length that lies short", kGameBytes, r});
  }
  {
    testkit::HttpTestReply r;
    r.closeAfter = 5;
    cases.push_back({"the server vanishes mid-file", kGameBytes, r});
  }
  {
    testkit::HttpTestReply r;
    // 600 MiB are declared and a single byte is sent. The refusal must not depend on so much data
    // arriving.
    r.contentLength = (600u << 20);
    r.closeAfter = 1;
    cases.push_back({"a huge length", kGameBytes, r});
  }
  {
    testkit::HttpTestReply r;
    r.status = "404 Not Found";
    cases.push_back({"no such file", kGameBytes, r});
  }
  for (BadFile& c : cases) {
    // The offer is valid in each round and the question is answered with yes, so the download does
    // begin and the refusal is due to the file.
    ServeOffer(GoodOffer());
    c.how.body = c.served;
    server_->SetReplyFor("/files/game.sh", c.how);
    EXPECT_FALSE(online::CheckForUpdate(nullptr)) << c.what;
    ExpectRefusedAndClean(c.what);
    dialogs_->texts.clear();
  }
}

TEST_F(UpdateCheckTest, AStallingServerEndsTheDownload) {
  ServeOffer(GoodOffer());
  testkit::HttpTestReply r;
  r.body = kGameBytes;
  // The first 4 bytes arrive and then the server pauses. The connection stays open, so the
  // download can tell by waiting alone that something is wrong.
  r.splits = {4};
  r.pause = 4000ms;
  server_->SetReplyFor("/files/game.sh", r);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(online::CheckForUpdate(nullptr));
  // Nobody cancels here, so the download has to give up by itself. The bound is loose to allow for
  // slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ExpectRefusedAndClean("stalling");
}

TEST_F(UpdateCheckTest, CancellingAsksThenEmptiesTheFolder) {
  cancelDuringDownload_ = true;
  // Hash and served bytes agree, so without the cancel this update would succeed.
  ServeOffer(GoodOffer(std::string(4000, 'x')));
  testkit::HttpTestReply r;
  r.body = std::string(4000, 'x');
  // Ten pauses of 50 ms stretch the transfer to about half a second, while the dialog loop looks
  // every 2 ms. The first 100 of 4000 bytes already make 25 per mille, enough to trigger the
  // cancel.
  r.splits = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
  r.pause = 50ms;
  server_->SetReplyFor("/files/game.sh", r);
  EXPECT_FALSE(online::CheckForUpdate(nullptr));
  // The offer, the question whether to stop, and the hint, in this order. A fourth box would mean
  // that the question was put twice.
  ASSERT_EQ(dialogs_->texts.size(), 3u);
  EXPECT_EQ(dialogs_->texts[1], "アップデートを中断しますか？");
  EXPECT_EQ(dialogs_->captions[1], "確認");
  EXPECT_EQ(dialogs_->texts[2], "環境設定でアップデートのチェックを行わないようにすることが出来ます。");
  ExpectRefusedAndClean("cancelled");
}

TEST_F(UpdateCheckTest, NoServerIsOneLogLine) {
  server_.reset();
  // Port 1 is expected to have no listener, so the connection is refused at once instead of
  // running into a timeout.
  online::GetUpdateConfig().base = "http://127.0.0.1:1/update";
  EXPECT_FALSE(online::CheckForUpdate(nullptr));
  EXPECT_NE(testkit::LogText().find("Connect failed("), std::string::npos);
  EXPECT_NE(testkit::LogText().find(" : http://127.0.0.1:1/update"), std::string::npos);
  ExpectRefusedAndClean("no server");
}

TEST_F(UpdateCheckTest, ClearingDeletesFilesButFollowsNoLink) {
  fs::path outside = testkit::MakeTempFolder("outside");
  testkit::WriteBytes(outside / "keep.txt", "keep");
  testkit::WriteBytes(fs::path(folder_) / "old.bin", "old");
  // The link's target lies outside the folder. Clearing may remove the link but must not touch
  // what it points to.
  fs::create_symlink(outside / "keep.txt", fs::path(folder_) / "link.txt");
  fs::create_directory(fs::path(folder_) / "sub");
  online::ClearUpdateFolder();
  EXPECT_EQ(testkit::ReadBytes(outside / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(fs::path(folder_) / "old.bin"));
  // Folders inside are left where they are; clearing is not recursive.
  EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "sub"));
  // Works whether or not clearing took the link away, as removing a missing path is no error. For
  // a link it removes the link, not its target.
  fs::remove(fs::path(folder_) / "link.txt");
  fs::remove(fs::path(folder_) / "sub");
}

TEST_F(UpdateCheckTest, ADownloadDoesNotWriteThroughALink) {
  fs::path outside = testkit::MakeTempFolder("outside2");
  testkit::WriteBytes(outside / "target", "keep");
  ServeFile("game.sh", kGameBytes);
  fs::path link = fs::path(folder_) / "game.sh";
  fs::create_symlink(outside / "target", link);
  // The download is built directly instead of through CheckForUpdate, so the link is still in
  // place when the worker opens its target file.
  online::UpdateDownload download({online::UpdateFile{FileUrl("game.sh"), "game.sh", {}, 0}}, folder_,
                                  online::RequestTimeouts{1000, 700, 3000, 3000}, 0ms);
  download.Start();
  download.Join();
  // The name being taken by a link makes the whole download fail; it is not enough that the target
  // keeps its contents.
  EXPECT_EQ(download.result(), online::kUpdateFailed);
  EXPECT_EQ(testkit::ReadBytes(outside / "target"), "keep");
  fs::remove(link);
}

TEST_F(UpdateCheckTest, ProgressWithNoDeclaredLengthIsIndeterminate) {
  // With a file of zero bytes the total size is 0, so no share of it can be computed. Progress
  // must then be marked as indeterminate rather than divide by that total.
  std::string empty;
  ServeOffer(Sign("101\nname=U\nmajor=" + std::to_string(NewerMajor()) + "\nfile=" + FileUrl("empty.sh") +
                      "\nsha256=" + Sha256Hex(empty) + "\nexec=empty.sh\n",
                  keys_));
  ServeFile("empty.sh", empty);
  bool sawIndeterminate = false;
  online::GetUpdateConfig().runDialog = [&](online::UpdateDownload& download, const std::string&) {
    // Waiting for the end first means that progress is read in its final state and cannot change
    // between the two checks.
    download.Join();
    online::UpdateDownload::Progress p = download.progress();
    sawIndeterminate = p.indeterminate && p.perMille == 0;
    return *download.result();
  };
  // An empty file whose hash matches is still a good update, so the check reports success.
  EXPECT_TRUE(online::CheckForUpdate(nullptr));
  EXPECT_TRUE(sawIndeterminate);
}

}  // namespace
