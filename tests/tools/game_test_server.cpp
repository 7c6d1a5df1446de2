// The maker's servers for a whole-program run, on 127.0.0.1 only: the
// information site (its information page for the launcher, login, posting
// rules and upload) and the update server
// with an offer signed by the tests' key, good or spoiled in one way. It
// writes its port to PORT_FILE once it listens, appends each request to
// REQUEST_LOG as it arrives (its request line, then the fields of a form it
// carried as "field NAME=VALUE" and "file NAME BYTES"), and ends by itself
// after SECONDS.
//
// usage: game_test_server PORT_FILE REQUEST_LOG SECONDS CASE
//   CASE: site | update | bad-signature | wrong-hash | dropped
// The update's program, when started, writes "$HOME/update-started".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/VersionInfo.h"
#include "platform/win32/CodePage.h"
#include "tests/testkit/GameTestServer.h"

namespace {

using testkit::Hostile;

// The program the update brings: harmless, it only leaves a mark where the run looks.
constexpr char kUpdateProgram[] =
    "#!/bin/sh\n"
    "echo \"update started in $PWD\" > \"$HOME/update-started\"\n";

// "field NAME=VALUE" for each text field and "file NAME BYTES" for each file of a multipart form.
std::string FormFields(const testkit::HttpRequestRecord& request) {
  std::string type = request.Header("Content-Type");
  size_t at = type.find("boundary=");
  if (at == std::string::npos) return {};
  std::string boundary = "--" + type.substr(at + 9);
  const std::string& body = request.body;
  std::string out;
  for (size_t part = body.find(boundary); part != std::string::npos;) {
    size_t head = part + boundary.size() + 2;
    size_t next = body.find(boundary, head);
    size_t headEnd = body.find("\r\n\r\n", head);
    if (next == std::string::npos || headEnd == std::string::npos || headEnd > next) break;
    std::string headers = body.substr(head, headEnd - head);
    std::string value = body.substr(headEnd + 4, next - headEnd - 4 - 2);
    size_t name = headers.find("name=\"");
    if (name != std::string::npos) {
      name += 6;
      std::string key = headers.substr(name, headers.find('"', name) - name);
      if (headers.find("filename=") != std::string::npos)
        out += "file " + key + " " + std::to_string(value.size()) + "\n";
      else
        out += "field " + key + "=" + value + "\n";
    }
    part = next;
  }
  return out;
}

bool Complete(const testkit::HttpRequestRecord& request) {
  std::string length = request.Header("Content-Length");
  return request.body.size() >= (length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: game_test_server PORT_FILE REQUEST_LOG SECONDS CASE\n");
    return 2;
  }
  const std::string portFile = argv[1], requestLog = argv[2], which = argv[4];
  const auto seconds = std::chrono::seconds(std::atoi(argv[3]));
  Hostile hostile = Hostile::kNone;
  if (which == "bad-signature") hostile = Hostile::kBadSignature;
  else if (which == "wrong-hash") hostile = Hostile::kWrongHash;
  else if (which == "dropped") hostile = Hostile::kDroppedConnection;
  else if (which != "site" && which != "update") {
    std::fprintf(stderr, "game_test_server: no case \"%s\"\n", which.c_str());
    return 2;
  }

  testkit::GameTestServer server(100000, seconds);
  server.AnswerLogin("100 welcome\r\nnickname=tester\r\n");
  // The sample shrine's page: a note for the player and the address of the shrine's page.
  server.AnswerPage("shrine.php", "100 ok\r\nnote=Rain brings luck\r\npage=https://www.example.org/velmo/shrine.html\r\n");
  server.AnswerPosting(win32::Utf8ToAnsi("*自分で撮った画面だけを投稿してください。\r\n"),
                       win32::Utf8ToAnsi("100 投稿を受け付けました。\r\n"));
  // The launcher's information page: a yellow page the run can tell from the launcher's own colours.
  testkit::HttpTestReply page;
  page.body =
      "<html><head><meta charset=\"utf-8\"></head><body style=\"background:#f0d040\">"
      "<h1>ヴェルモ 最新情報</h1><p>ループバックのサイトからのお知らせです。</p></body></html>";
  server.http().SetReplyFor("/", page);
  if (which != "site")
    server.OfferUpdate(velmo::kVersionMajor + 1, {{"velmo-update.sh", kUpdateProgram}}, "velmo-update.sh", hostile);

  {
    std::ofstream(portFile + ".part") << server.http().port();
    std::filesystem::rename(portFile + ".part", portFile);
  }
  const auto until = std::chrono::steady_clock::now() + seconds;
  size_t logged = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<testkit::HttpRequestRecord> requests = server.Requests();
    std::ofstream log(requestLog, std::ios::app | std::ios::binary);
    for (; logged < requests.size() && Complete(requests[logged]); ++logged)
      log << requests[logged].requestLine << "\n" << FormFields(requests[logged]);
    log.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
