#pragma once
// The program's HTTP client: a session that fetches a URL with GET or sends
// a form by POST (form-urlencoded, or multipart/form-data with files), and
// reads the answer in pieces; with the Base64 and URL escaping helpers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wininet/WinInet.h"

class HttpClient;

/// A client's status call-back: (client, handle, context, status, information, length).
using HttpStatusFunction = void (*)(HttpClient* client, wininet::HINTERNET handle, uintptr_t context,
                                    uint32_t status, const void* info, uint32_t length);

/// A form to post: text fields and file items.
struct HttpForm {
  struct Field {
    std::string name;
    std::string value;
  };
  /// A file item: bytes in memory, or (with fromFile) the path of a file.
  struct FileItem {
    std::string name;
    std::string source;  ///< the bytes, or the file's path
    bool fromFile = false;
  };
  std::vector<Field> fields;
  std::vector<FileItem> files;

  /// Adds a text field.
  void AddField(std::string name, std::string value) { fields.push_back({std::move(name), std::move(value)}); }
  /// Adds a file to send, read through the file loading (loose or packed).
  void AddFile(std::string name, std::string path) { files.push_back({std::move(name), std::move(path), true}); }
  /// Adds bytes to send as a file.
  void AddBytes(std::string name, std::string_view bytes) {
    files.push_back({std::move(name), std::string(bytes), false});
  }
};

/// The flags of every connection and request: reload, existing connection,
/// no cache write.
inline constexpr uint32_t kHttpRequestFlags =
    wininet::INTERNET_FLAG_RELOAD | wininet::INTERNET_FLAG_EXISTING_CONNECT | wininet::INTERNET_FLAG_NO_CACHE_WRITE;

/// One HTTP client; listed in the process-wide client list while open.
class HttpClient {
 public:
  /// Opens the session and lists the client.
  HttpClient();
  /// Closes the handles and unlists the client.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Closes the handles and takes the client off the client list.
  void Close();
  /// Opens the session anew; 1 when a session exists.
  int Open();
  /// Closes the request, connection and session handles.
  void CloseHandles();
  /// Names the server for later posts; 1 when connected.
  int Connect(const char* host, uint16_t port, const char* user, const char* password);
  /// Sends a GET of a whole URL; 1 when the answer arrived.
  int OpenUrl(const char* url);
  /// Splits a URL into the client's URL parts; 1 on success.
  int CrackUrl(const char* url);
  /// Reads answer bytes, or with no buffer or size the count waiting.
  int Read(void* buffer, uint32_t size, uint32_t* count);
  /// Opens a POST request for an object name on the connection; 1 when opened.
  int OpenPostRequest(const char* object);
  /// Posts a form to a URL (first post) or object name (later ones); 1 on success.
  int Post(const char* target, const HttpForm& form);

  wininet::HINTERNET session() const { return session_; }
  wininet::HINTERNET connection() const { return connection_; }
  wininet::HINTERNET request() const { return request_; }

  /// Called for the status reports of this client's session.
  HttpStatusFunction statusCallback = nullptr;

  /// Parts of the last cracked URL.
  int scheme() const { return scheme_; }
  uint16_t port() const { return port_; }
  const std::string& schemeName() const { return schemeName_; }
  const std::string& hostName() const { return hostName_; }
  const std::string& userName() const { return userName_; }
  const std::string& password() const { return password_; }
  const std::string& urlPath() const { return urlPath_; }
  const std::string& extraInfo() const { return extraInfo_; }

 private:
  void CloseRequestAndConnection();

  wininet::HINTERNET session_ = nullptr;
  wininet::HINTERNET connection_ = nullptr;
  wininet::HINTERNET request_ = nullptr;
  int scheme_ = wininet::INTERNET_SCHEME_UNKNOWN;
  uint16_t port_ = 0;
  std::string schemeName_, hostName_, userName_, password_, urlPath_, extraInfo_;
  bool listed_ = false;
};

/// The one status call-back of all sessions: forwards a report to the client
/// whose session it is.
void HttpStatusCallback(wininet::HINTERNET handle, uintptr_t context, uint32_t status, const void* info,
                        uint32_t length);

/// Standard Base64 (RFC 4648) with "=" padding. Without URL mode a "\r\n"
/// follows every 76 characters; in URL mode there are no line breaks and
/// "+" and "/" are written "%2b" and "%2f".
std::string Base64Encode(const void* bytes, size_t count, bool urlMode);
/// Escapes a code page 932 text for a URL or form ("%XX", upper case); with a
/// limit, the result holds at most limit - 1 bytes, cut between whole groups.
std::string UrlEscape(std::string_view text, size_t limit = 0);
/// Turns every "%" and the two characters after it into one byte.
std::string UrlUnescape(std::string_view text);
