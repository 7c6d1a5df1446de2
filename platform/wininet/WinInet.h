#pragma once
// HTTP in the shape of the WinINet calls the program makes, on libcurl.
// Sessions, connections and requests are handles; a request is sent when
// HttpSendRequest (or InternetOpenUrl) returns after the answer's headers,
// and its body is read in pieces with InternetReadFile. Only http and https
// are spoken; certificates and host names are checked; every request has a
// connect time-out, a stall time-out and a time-out for the whole transfer.
// Every address a request reaches, its first and each redirect's, passes one
// rule (IsTrustedTransport) before a connection is made.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wininet {

struct InternetObject;
/// A session, connection or request handle; null on failure.
using HINTERNET = InternetObject*;
using INTERNET_PORT = uint16_t;
/// The status call-back of a session: (handle, context, status, information, length).
using INTERNET_STATUS_CALLBACK = void (*)(HINTERNET handle, uintptr_t context, uint32_t status, const void* info,
                                          uint32_t length);

/// Access types of InternetOpen.
inline constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
/// Services of InternetConnect.
inline constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
/// The one host plain http may reach: the loopback address, where nothing travels over a network.
inline constexpr char kPlainHttpHost[] = "127.0.0.1";
/// The most redirects one request follows.
inline constexpr int kMostRedirects = 10;

/// Default ports.
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

/// Connection and request flags.
inline constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr uint32_t INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
inline constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;

/// Modifiers of HttpAddRequestHeaders.
inline constexpr uint32_t HTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr uint32_t HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

/// URL schemes InternetCrackUrl reports.
inline constexpr int INTERNET_SCHEME_UNKNOWN = -1;
inline constexpr int INTERNET_SCHEME_HTTP = 3;
inline constexpr int INTERNET_SCHEME_HTTPS = 4;

/// Options of InternetSetOption, in milliseconds.
inline constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
/// The longest wait for more bytes of an answer.
inline constexpr uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
/// The longest time one whole request may take (this layer's own option).
inline constexpr uint32_t INTERNET_OPTION_TRANSFER_TIMEOUT = 0x10001;

/// Time-outs a session starts with, in milliseconds.
inline constexpr uint32_t kDefaultConnectTimeout = 30000;
inline constexpr uint32_t kDefaultReceiveTimeout = 60000;
inline constexpr uint32_t kDefaultTransferTimeout = 30 * 60 * 1000;

/// Status codes given to the status call-back.
inline constexpr uint32_t INTERNET_STATUS_RESPONSE_RECEIVED = 41;

/// Error codes of GetLastError.
inline constexpr uint32_t ERROR_SUCCESS = 0;
/// The address is not one the transfer may reach (IsTrustedTransport).
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INTERNET_OUT_OF_HANDLES = 12001;
inline constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
/// A redirect the rule refuses, one past kMostRedirects, or one whose target cannot be read.
inline constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr uint32_t ERROR_INTERNET_SECURE_FAILURE = 12175;

/// Whether a request may reach an address: over https to any host (the transport checks the certificate
/// and the host name), over plain http to kPlainHttpHost only. The address is read as the transfer reads
/// it, so the host checked is the host reached.
bool IsTrustedTransport(std::string_view address);
/// Whether a request at `from` may follow a redirect to `to`: the target passes IsTrustedTransport, https
/// never goes down to plain http, and a request that keeps its body (307, 308) stays on its host.
bool MayFollowRedirect(std::string_view from, std::string_view to, bool keepsBody);

/// The error of the calling thread's last failed call.
uint32_t GetLastError();

/// Whether a connection may be attempted: ERROR_SUCCESS when the library works.
uint32_t InternetAttemptConnect(uint32_t reserved);
/// Opens a session; the agent name, when given, becomes the User-Agent header.
HINTERNET InternetOpen(const char* agent, uint32_t accessType, const char* proxy, const char* proxyBypass,
                       uint32_t flags);
/// Sets a session's status call-back (called on the thread that runs the
/// request, with the session's handle); returns the previous one.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback);
/// Sets a time-out of a session (or, with a null handle, of every session
/// opened afterwards).
bool InternetSetOption(HINTERNET handle, uint32_t option, uint32_t value);
/// Ends every request of a session soon after the flag is set, wherever it waits, as a closed handle
/// ends a blocking call (this layer's own option): a thread that has to stop does not wait out a
/// time-out. Null takes the flag away; the flag must outlive the session's requests.
bool InternetSetCancelFlag(HINTERNET session, const std::atomic<bool>* cancelled);
/// Names a server for requests; nothing is sent yet.
HINTERNET InternetConnect(HINTERNET session, const char* host, INTERNET_PORT port, const char* user,
                          const char* password, uint32_t service, uint32_t flags, uintptr_t context);
/// Sends a GET of a whole http or https URL; returns the request after the
/// answer's headers arrived, or null.
HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers, uint32_t headersLength,
                          uint32_t flags, uintptr_t context);
/// Makes a request on a connection for an object name ("/path?query").
HINTERNET HttpOpenRequest(HINTERNET connection, const char* verb, const char* object, const char* version,
                          const char* referrer, const char** acceptTypes, uint32_t flags, uintptr_t context);
/// Adds "Name: value\r\n" lines to a request (replacing a header of the same
/// name with HTTP_ADDREQ_FLAG_REPLACE). length -1: up to the terminator.
bool HttpAddRequestHeaders(HINTERNET request, const char* headers, uint32_t length, uint32_t modifiers);
/// Sends the request with more header lines and a body; true once the
/// answer's headers arrived (whatever its status).
bool HttpSendRequest(HINTERNET request, const char* headers, uint32_t headersLength, const void* body,
                     uint32_t bodyLength);

/// One part of a multipart/form-data body.
struct MultipartItem {
  std::string name;         ///< the form field's name
  std::string fileName;     ///< with isFile: the file name the server sees
  std::string contentType;  ///< "" for none
  std::string_view data;    ///< the part's bytes (copied when sent)
  bool isFile = false;
};
/// Sends the request with a multipart/form-data body of these parts, in order,
/// separated by a random boundary; true once the answer's headers arrived.
bool HttpSendMultipartRequest(HINTERNET request, const std::vector<MultipartItem>& parts);

/// Reads up to size bytes of the answer; read 0 with true at its end.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t size, uint32_t* read);
/// The number of answer bytes ready to read (0 at the end), waiting for some.
bool InternetQueryDataAvailable(HINTERNET request, uint32_t* available, uint32_t flags, uintptr_t context);
/// The status code of a sent request's answer (0 before it arrived).
uint32_t HttpStatusCode(HINTERNET request);
/// The Content-Length the answer's headers declared; false when they declared none.
bool HttpQueryContentLength(HINTERNET request, uint64_t* length);
/// Closes a handle; a request still running is abandoned.
bool InternetCloseHandle(HINTERNET handle);

/// The parts of a URL.
struct URL_COMPONENTS {
  int scheme = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
  std::string schemeName;
  std::string hostName;
  std::string userName;
  std::string password;
  std::string urlPath;    ///< "/" at least
  std::string extraInfo;  ///< "?query#fragment", "" when there is none
};
/// Splits a URL (length 0: up to the terminator); false when it is not one.
bool InternetCrackUrl(const char* url, uint32_t length, uint32_t flags, URL_COMPONENTS* components);

}  // namespace wininet
