#include "foundation/HttpClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "foundation/FileLoad.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"

namespace {

// The client list. Status reports arrive on the threads that run requests
// while other threads may make or close clients, so the list has a lock;
// it is recursive because a client's call-back may close a client.
std::recursive_mutex g_clientsLock;
std::vector<HttpClient*> g_clients;

constexpr const char* kPostHeaders[] = {
    "Accept:*/*\r\n",
    "Accept-Language: ja-JP\r\n",
    "Connection: Keep-Alive\r\n",
    "Cache-Control: no-cache\r\n",
};
constexpr char kFormContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr char kFileContentType[] = "application/octet-stream";

// Bytes that `UrlEscape` always writes as "%XX".
constexpr char kUrlReserved[] = ";/?:@&=+,$#%<>\"";

// The name a server sees for a file: its base name, never the local path.
std::string BaseName(const std::string& path) {
  size_t sep = win32::FindLastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// A name for bytes sent as a file: hexadecimal like an address, but random,
// so that nothing of the program's memory layout leaves the machine.
std::string MemoryFileName() {
  static std::mutex lock;
  static std::mt19937 rng(std::random_device{}());
  std::lock_guard<std::mutex> guard(lock);
  char name[16];
  std::snprintf(name, sizeof name, "%x", static_cast<unsigned>(rng()));
  return name;
}

}  // namespace

// ---- client ----

HttpClient::HttpClient() {
  Open();
  std::lock_guard<std::recursive_mutex> lock(g_clientsLock);
  g_clients.push_back(this);
  listed_ = true;
}

HttpClient::~HttpClient() { Close(); }

void HttpClient::Close() {
  CloseHandles();
  std::lock_guard<std::recursive_mutex> lock(g_clientsLock);
  if (listed_) {
    g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), this), g_clients.end());
    listed_ = false;
  }
}

int HttpClient::Open() {
  CloseHandles();
  if (wininet::InternetAttemptConnect(0) != wininet::ERROR_SUCCESS) return 0;
  wininet::HINTERNET session =
      wininet::InternetOpen(nullptr, wininet::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (session) wininet::InternetSetStatusCallback(session, HttpStatusCallback);
  std::lock_guard<std::recursive_mutex> lock(g_clientsLock);  // the call-back reads the handle
  session_ = session;
  return session_ ? 1 : 0;
}

void HttpClient::CloseRequestAndConnection() {
  if (request_) wininet::InternetCloseHandle(request_);
  request_ = nullptr;
  if (connection_) wininet::InternetCloseHandle(connection_);
  connection_ = nullptr;
}

void HttpClient::CloseHandles() {
  CloseRequestAndConnection();
  wininet::HINTERNET session;
  {
    std::lock_guard<std::recursive_mutex> lock(g_clientsLock);  // the call-back reads the handle
    session = session_;
    session_ = nullptr;
  }
  if (session) wininet::InternetCloseHandle(session);
}

int HttpClient::Connect(const char* host, uint16_t port, const char* user, const char* password) {
  if (!session_) return 0;
  CloseRequestAndConnection();
  connection_ = wininet::InternetConnect(session_, host, port, user, password, wininet::INTERNET_SERVICE_HTTP,
                                         kHttpRequestFlags, 0);
  return connection_ ? 1 : 0;
}

int HttpClient::OpenUrl(const char* url) {
  if (!session_) return 0;
  CloseRequestAndConnection();
  request_ = wininet::InternetOpenUrl(session_, url, nullptr, 0, kHttpRequestFlags, 0);
  return request_ ? 1 : 0;
}

int HttpClient::CrackUrl(const char* url) {
  wininet::URL_COMPONENTS parts;
  if (!wininet::InternetCrackUrl(url, 0, 0, &parts)) return 0;
  scheme_ = parts.scheme;
  port_ = parts.port;
  schemeName_ = parts.schemeName;
  hostName_ = parts.hostName;
  userName_ = parts.userName;
  password_ = parts.password;
  urlPath_ = parts.urlPath;
  extraInfo_ = parts.extraInfo;
  return 1;
}

int HttpClient::Read(void* buffer, uint32_t size, uint32_t* count) {
  if (!request_) return 0;
  uint32_t n = 0;
  bool ok = buffer && size ? wininet::InternetReadFile(request_, buffer, size, &n)
                           : wininet::InternetQueryDataAvailable(request_, &n, 0, 0);
  if (count) *count = n;
  return ok ? 1 : 0;
}

int HttpClient::OpenPostRequest(const char* object) {
  if (!connection_) return 0;
  if (request_) wininet::InternetCloseHandle(request_);
  // An https URL is spoken over TLS on its connection.
  uint32_t flags = kHttpRequestFlags;
  if (scheme_ == wininet::INTERNET_SCHEME_HTTPS) flags |= wininet::INTERNET_FLAG_SECURE;
  request_ = wininet::HttpOpenRequest(connection_, "POST", object, nullptr, nullptr, nullptr, flags, 0);
  return request_ ? 1 : 0;
}

int HttpClient::Post(const char* target, const HttpForm& form) {
  if (!target) return 0;
  // The target is used whole, whatever its length.
  std::string object = target;
  if (!connection_) {
    if (!CrackUrl(target)) return 0;
    // Only http and https are spoken: another scheme must not turn into a
    // plain-text post to that host.
    if (scheme_ != wininet::INTERNET_SCHEME_HTTP && scheme_ != wininet::INTERNET_SCHEME_HTTPS) return 0;
    if (!Connect(hostName_.c_str(), port_, userName_.c_str(), password_.c_str())) return 0;
    object = urlPath_ + extraInfo_;
  }
  if (!OpenPostRequest(object.c_str())) return 0;
  for (const char* header : kPostHeaders)
    wininet::HttpAddRequestHeaders(request_, header, static_cast<uint32_t>(-1),
                                   wininet::HTTP_ADDREQ_FLAG_ADD | wininet::HTTP_ADDREQ_FLAG_REPLACE);

  if (form.files.empty()) {
    // The whole body is sent, however long.
    std::string body;
    for (size_t i = 0; i < form.fields.size(); ++i) {
      if (i) body += '&';
      body += UrlEscape(form.fields[i].name) + "=" + UrlEscape(form.fields[i].value);
    }
    return wininet::HttpSendRequest(request_, kFormContentType, static_cast<uint32_t>(-1), body.data(),
                                    static_cast<uint32_t>(body.size()))
               ? 1
               : 0;
  }

  // Multipart: the file parts first, then the text fields.
  std::vector<FileBuffer> loaded;
  loaded.reserve(form.files.size());
  std::vector<wininet::MultipartItem> parts;
  for (const auto& item : form.files) {
    wininet::MultipartItem part;
    part.name = item.name;
    part.isFile = true;
    part.contentType = kFileContentType;
    if (item.fromFile) {
      uint32_t size = 0;
      FileBuffer file = LoadFile(item.source.c_str(), &size);
      if (!file) return 0;
      part.fileName = BaseName(item.source);
      part.data = std::string_view(file.c_str(), file.size());
      loaded.push_back(std::move(file));
    } else {
      part.fileName = MemoryFileName();
      part.data = item.source;
    }
    parts.push_back(std::move(part));
  }
  for (const auto& field : form.fields) {
    wininet::MultipartItem part;
    part.name = field.name;
    part.data = field.value;
    parts.push_back(std::move(part));
  }
  return wininet::HttpSendMultipartRequest(request_, parts) ? 1 : 0;
}

// ---- status reports ----

void HttpStatusCallback(wininet::HINTERNET handle, uintptr_t context, uint32_t status, const void* info,
                        uint32_t length) {
  std::lock_guard<std::recursive_mutex> lock(g_clientsLock);
  for (HttpClient* client : g_clients) {
    if (client->session() != handle) continue;
    // The lock is held through the call, so the client cannot be closed
    // by another thread meanwhile.
    if (client->statusCallback) client->statusCallback(client, handle, context, status, info, length);
    return;
  }
}

// ---- text helpers ----

std::string Base64Encode(const void* bytes, size_t count, bool urlMode) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kLineLength = 76;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  std::string plain;
  plain.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    uint32_t group = static_cast<uint32_t>(in[i]) << 16;
    if (i + 1 < count) group |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (i + 2 < count) group |= in[i + 2];
    plain += kAlphabet[(group >> 18) & 63];
    plain += kAlphabet[(group >> 12) & 63];
    plain += i + 1 < count ? kAlphabet[(group >> 6) & 63] : '=';
    plain += i + 2 < count ? kAlphabet[group & 63] : '=';
  }
  std::string out;
  out.reserve(plain.size() + plain.size() / kLineLength * 4);
  for (size_t i = 0; i < plain.size(); ++i) {
    // A URL carries no line breaks.
    if (!urlMode && i > 0 && i % kLineLength == 0) out += "\r\n";
    char c = plain[i];
    if (urlMode && (c == '+' || c == '/')) {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02x", static_cast<unsigned char>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UrlEscape(std::string_view text, size_t limit) {
  std::string out;
  auto add = [&](const std::string& group) {
    if (limit != 0 && out.size() + group.size() > limit - 1) return false;
    out += group;
    return true;
  };
  auto hex = [](unsigned char c) {
    char b[4];
    std::snprintf(b, sizeof b, "%%%02X", c);
    return std::string(b);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::string group;
    if (win32::IsDBCSLeadByte(c) && i + 1 < text.size()) {
      group = hex(c) + hex(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else if (c != 0 && std::strchr(kUrlReserved, c)) {
      group = hex(c);
    } else if (c >= 0x21 && c <= 0x7F) {
      group = std::string(1, static_cast<char>(c));
    } else {
      group = hex(c);
    }
    if (!add(group)) break;
  }
  return out;
}

std::string UrlUnescape(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 2 >= text.size()) {
      out += text[i];  // a "%" without two more characters stays as it is
      continue;
    }
    // "%" and the two characters after it spell one byte, read as far as
    // they are hexadecimal digits.
    int value = 0;
    for (int k = 1; k <= 2; ++k) {
      int d = digit(text[i + k]);
      if (d < 0) break;
      value = value * 16 + d;
    }
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}
