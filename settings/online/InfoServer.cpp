#include "settings/online/InfoServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/Log.h"
#include "foundation/ProductInfo.h"
#include "foundation/ProgramVersion.h"
#include "foundation/RegistrySettings.h"
#include "platform/wininet/WinInet.h"
#include "settings/online/Account.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/Update.h"

namespace online {

namespace {

std::shared_ptr<OnlineServices>& InstalledOnlineServices() {
  static std::shared_ptr<OnlineServices> services = std::make_shared<OnlineServices>();
  return services;
}

// Bytes a script's path or query may not hold: they would end the request
// line, split it or cut the address.
bool IsRefusedRequestByte(unsigned char c) {
  return c == '\r' || c == '\n' || c == ' ' || c == '#' || c == 0;
}

// Bytes that stand in an address as they are; "%" stays, as the scripts
// escape their own values.
bool IsPlainAddressByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("-._~!$&'()*+,;=:@/?%", c) != nullptr;
}

// Appends a path or query text, every other byte percent-encoded; false
// when the text holds a refused byte.
bool AppendRequestText(std::string& address, const char* text) {
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsRefusedRequestByte(c)) return false;
    if (IsPlainAddressByte(c)) {
      address += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      address += escaped;
    }
  }
  return true;
}

// Reads the answer until its end or until the buffer is full: the client
// hands over what has arrived, so one read could cut an answer sent in pieces.
bool ReadWholeAnswer(HttpClient& client, char* answer) {
  std::string bytes;
  char chunk[1024];
  while (bytes.size() < kInfoAnswerSize - 1) {
    uint32_t want = static_cast<uint32_t>(std::min(sizeof chunk, kInfoAnswerSize - 1 - bytes.size()));
    uint32_t got = 0;
    if (!client.Read(chunk, want, &got)) return false;
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  StoreInfoAnswer(bytes, answer);
  return true;
}

// One GET (no form) or form post, answered into the buffer. The log line of
// a failure names neither the address nor the answer: the log goes into
// support mails, and the address carries the account.
bool ExchangeWithInfoServer(const std::string& address, const HttpForm* form, const RequestTimeouts& timeouts,
                            char* answer) {
  HttpClient client;
  bool ok = client.session() != nullptr;
  if (ok) {
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect);
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.stall);
    wininet::InternetSetOption(client.session(), wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, timeouts.total);
    ok = form ? client.Post(address.c_str(), *form) != 0 : client.OpenUrl(address.c_str()) != 0;
  }
  ok = ok && ReadWholeAnswer(client, answer);
  if (!ok)
    LogPrintf("online: a request to the information server failed (error %u).", wininet::GetLastError());
  client.Close();
  return ok;
}

}  // namespace

std::string BuildProgramQuery() {
  const ProgramVersion* version = GetProgramVersion();
  char fields[160];
  std::snprintf(fields, sizeof fields, "product=%s&type=%s&major=%d&minor=%d&revision=%d",
                velmo::kProductWord, kInfoReleaseType, version ? static_cast<int>(version->major()) : 0,
                version ? static_cast<int>(version->minor()) : 0,
                version ? static_cast<int>(version->revision()) : 0);
  return fields;
}

std::string BuildInfoQuery() {
  std::string query = BuildProgramQuery();
  std::vector<uint8_t> account = PackRequestAccount();
  if (account.size() > kAccountHeaderSize) {
    // Only the packed payload travels, without line breaks, "+" and "/" escaped.
    query += "&account=";
    std::string field = Base64Encode(account.data() + kAccountHeaderSize, account.size() - kAccountHeaderSize, true);
    query += field;
    WipeBytes(field.data(), field.size());
  }
  WipeBytes(account.data(), account.size());
  return query;
}

ServerBases ReadServerBases() {
  ServerBases bases{kInfoServerBase, kUpdateServerBase};
  char value[1024] = {};
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, kServerBaseSetting, value, sizeof value - 1, &size) ||
      size == 0)
    return bases;
  std::string base(value, strnlen(value, size));
  if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) {
    LogPrintf("online: \"%s\" is not an http or https address; the built-in servers are used.", kServerBaseSetting);
    return bases;
  }
  if (base.back() != '/') base += '/';
  return ServerBases{base, base + kUpdateFolderBelowBase};
}

std::string InfoServerBase() { return GetOnlineServices().base(); }

OnlineServices& GetOnlineServices() { return *InstalledOnlineServices(); }

std::shared_ptr<OnlineServices> OnlineServicesInUse() { return InstalledOnlineServices(); }

void SetOnlineServices(std::shared_ptr<OnlineServices> services) {
  InstalledOnlineServices() = services ? std::move(services) : std::make_shared<OnlineServices>();
}

InfoServer::InfoServer(std::string base, RequestTimeouts timeouts)
    : base_(std::move(base)), timeouts_(timeouts) {}

std::string InfoServer::PageAddress(const char* path, const char* extra) const {
  std::string address = base_;
  bool accepted = true;
  if (path) {
    address += velmo::kProductWord;
    address += '/';
    accepted = AppendRequestText(address, path);
  }
  address += address.find('?') == std::string::npos ? '?' : '&';
  std::string query = BuildInfoQuery();
  if (query.find("&account=") == std::string::npos) {
    LogPrintf("online: the stored account holds no data; no request is made.");
    return {};
  }
  address += query;
  WipeBytes(query.data(), query.size());
  if (accepted && extra && *extra) {
    address += '&';
    accepted = AppendRequestText(address, extra);
  }
  if (!accepted) {
    LogPrintf(
        "online: a request's path or query holds a line break, a blank, a NUL or \"#\"; it is not sent.");
    return {};
  }
  return address;
}

bool InfoServer::RequestInfo(const char* path, const char* extra, char* answer) {
  if (!g_connectNetwork || !HasStoredAccount()) return false;
  std::string address = PageAddress(path, extra);
  bool ok = !address.empty() && ExchangeWithInfoServer(address, nullptr, timeouts_, answer);
  WipeBytes(address.data(), address.size());
  return ok;
}

bool InfoServer::PostScreenshotForm(const HttpForm& form, char* answer) {
  if (!g_connectNetwork || !HasStoredAccount()) return false;
  std::string address = PageAddress(kScreenshotUploadPage, nullptr);
  RequestTimeouts timeouts = timeouts_;
  timeouts.total = timeouts_.upload;
  bool ok = !address.empty() && ExchangeWithInfoServer(address, &form, timeouts, answer);
  WipeBytes(address.data(), address.size());
  return ok;
}

}  // namespace online
