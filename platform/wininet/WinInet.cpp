/*
 * Offers a blocking HTTP client with WinInet's call shapes on top of libcurl. Sessions,
 * connections and requests live in one handle table; Lookup checks a handle's kind and returns a
 * shared reference, so an object in use survives a close from another thread. Start sets a
 * transfer up and Pump moves it on, but only inside a caller's send, read or query, so curl does
 * no work between calls. Meanwhile OnHeader and OnBody fill the request's state, and redirects
 * pass through FollowRedirect to be judged. Reasons for failure are kept per thread.
 */
#include "platform/wininet/WinInet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace wininet {

namespace {

// Success does not reset this value, so it means something only right after a call that failed.
thread_local uint32_t t_lastError = ERROR_SUCCESS;

// Gives back false so that a caller can record and return in one statement; functions that return
// a handle follow it with a comma and nullptr.
bool Fail(uint32_t error) {
  t_lastError = error;
  return false;
}

enum class Kind { Session, Connection, Request };

// All in milliseconds. Start passes connect and transfer to curl as they are and rounds receive up
// to whole seconds.
struct Timeouts {
  uint32_t connect = kDefaultConnectTimeout;
  uint32_t receive = kDefaultReceiveTimeout;
  uint32_t transfer = kDefaultTransferTimeout;
};

// Guards g_defaults, which InternetOpen copies: a changed default reaches only sessions opened
// afterwards.
std::mutex g_defaultsLock;
Timeouts g_defaults;

}  // namespace

// Common base of what a handle points to. Lookup relies on kind before its static cast, so each
// derived type has to pass its own Kind.
struct InternetObject {
  virtual ~InternetObject() = default;
  Kind kind;
  explicit InternetObject(Kind k) : kind(k) {}
};

namespace {

struct Session : InternetObject {
  Session() : InternetObject(Kind::Session) {}
  std::string agent;
  std::mutex lock;  // guards the call-back and the time-outs
  INTERNET_STATUS_CALLBACK callback = nullptr;
  Timeouts timeouts;
  // Not owned. Start copies the pointer into the request, so the flag must outlive the requests
  // started with it.
  const std::atomic<bool>* cancelled = nullptr;
};

// Connections of one server share curl's connection cache, so requests made
// on one connection reuse its keep-alive socket.
struct Connection : InternetObject {
  Connection() : InternetObject(Kind::Connection) {}
  ~Connection() override {
    // Each request holds a reference to its connection, so this runs after their transfers are
    // gone; curl refuses to clean up a share still in use.
    if (share) curl_share_cleanup(share);
  }
  std::shared_ptr<Session> session;
  std::string host, user, password;
  INTERNET_PORT port = 0;
  CURLSH* share = nullptr;
  std::mutex shareLock;
};

// One HTTP exchange. It has no lock, so calls on the same request must not overlap, and curl keeps
// its address as call-back data, so it must not move.
struct Request : InternetObject {
  Request() : InternetObject(Kind::Request) {}
  ~Request() override {
    // The order matters: the easy handle leaves the multi handle before either is freed, and the
    // header list and the mime tree go last because the easy handle refers to them. The connection
    // member is released after this body, when the share is no longer used.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headerList) curl_slist_free_all(headerList);
    if (mime) curl_mime_free(mime);
  }
  std::shared_ptr<Session> session;
  std::shared_ptr<Connection> connection;  // null for InternetOpenUrl
  // Reported to the status call-back; it stays null if the session's handle was closed before
  // HttpOpenRequest looked for it.
  HINTERNET sessionHandle = nullptr;
  uintptr_t context = 0;
  // FollowRedirect replaces it, so it names the address asked last and is the base for the next
  // Location header.
  std::string url;
  std::string verb;
  std::vector<std::string> headers;  // "Name: value"

  // A multi handle of its own, so that Pump drives this transfer alone.
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_mime* mime = nullptr;
  std::string body;         // answer bytes not read yet
  // Bytes before this offset were handed out already; it never exceeds body.size(), and the
  // difference is what is still unread.
  size_t bodyOffset = 0;
  uint64_t received = 0;    // answer bytes so far
  bool started = false;     // the transfer runs
  bool bodyStarted = false; // the first body byte (so the headers) arrived
  bool done = false;
  bool paused = false;      // curl holds the next bytes until the reader catches up
  CURLcode result = CURLE_OK;
  const std::atomic<bool>* cancelled = nullptr;  // the session's cancel flag, if any
  std::string location;     // the Location header of the answer being read
  std::string redirectTo;   // an answer's redirect, resolved, waiting to be judged
  int redirects = 0;        // redirects followed so far
  uint32_t refusal = 0;     // this layer's own reason the request ended, before curl's
};

// The most answer bytes kept unread: a reader that takes only the headers
// (or reads slowly) does not make the whole answer pile up in memory.
constexpr size_t kMostBufferedBody = 1u << 20;

// Guards the table and is not recursive: Lookup and Register take it themselves, so neither may be
// called while it is held.
std::mutex g_handlesLock;
std::map<InternetObject*, std::shared_ptr<InternetObject>> g_handles;

std::once_flag g_globalInit;
bool g_globalOk = false;

// curl's global set-up runs once per process, and a failure is remembered rather than tried again.
void GlobalInit() {
  std::call_once(g_globalInit, [] { g_globalOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

// The object's address becomes its handle. The table's reference keeps the object alive until
// InternetCloseHandle removes it.
HINTERNET Register(std::shared_ptr<InternetObject> object) {
  HINTERNET h = object.get();
  std::lock_guard<std::mutex> lock(g_handlesLock);
  g_handles[h] = std::move(object);
  return h;
}

// The handle is only compared with the table's keys before it is found, so a closed one is
// reported instead of being dereferenced. The returned reference keeps the object alive after the
// lock is released.
template <class T>
std::shared_ptr<T> Lookup(HINTERNET h, Kind kind) {
  std::lock_guard<std::mutex> lock(g_handlesLock);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (it->second->kind != kind) {
    t_lastError = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
    return nullptr;
  }
  return std::static_pointer_cast<T>(it->second);
}

// Results without a case of their own, among them a transfer ended by the cancel flag, are
// reported as an aborted connection.
uint32_t ErrorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SECURE_FAILURE;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// A refusal goes first: a redirect stopped in OnHeader ends in curl as a write error, which alone
// would read as an aborted connection.
uint32_t RequestError(const Request& r) { return r.refusal != ERROR_SUCCESS ? r.refusal : ErrorFromCurl(r.result); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// ASCII case is ignored. SameHost and MayFollowRedirect also compare host names with it.
bool SameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Without a colon the whole line counts as the name, so callers that need a real header check for
// the colon themselves.
std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  return Trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
}

// Adds "Name: value" lines, each ended by "\r\n" (or the text's end).
bool AddHeaderLines(Request& r, std::string_view text, bool replace) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    // For "A: 1\r\nB: 2" the first cut is "A: 1\r", trimmed to "A: 1"; the rest starts after the
    // line feed. Lines added before a bad one stay in the request.
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    // A header may not smuggle more lines into the request.
    if (line.find('\r') != std::string_view::npos || line.find(':') == std::string_view::npos)
      return Fail(ERROR_INVALID_PARAMETER);
    std::string_view name = HeaderName(line);
    // Only the first header of that name is replaced. Without replace the line is appended, so the
    // same name can be sent twice.
    auto same = std::find_if(r.headers.begin(), r.headers.end(),
                             [&](const std::string& h) { return SameHeaderName(HeaderName(h), name); });
    if (replace && same != r.headers.end()) *same = std::string(line);
    else r.headers.emplace_back(line);
  }
  return true;
}

// curl's write call-back: appends a piece to the unread bytes, or asks curl to hold it. It runs
// inside Pump, on the caller's thread.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Request& r = *static_cast<Request*>(user);
  size_t n = size * count;
  // Space is reclaimed only once all of it was read, which avoids moving the remaining bytes on
  // each call.
  if (r.bodyOffset > 0 && r.bodyOffset == r.body.size()) {
    r.body.clear();
    r.bodyOffset = 0;
  }
  // The test comes before the append, so the buffer can pass the limit by one piece: 1,048,575
  // unread bytes still accept another, 1,048,576 do not. A held piece is delivered again later, so
  // it is not counted here.
  if (n > 0 && r.body.size() - r.bodyOffset >= kMostBufferedBody) {
    r.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  r.body.append(data, n);
  r.received += n;
  r.bodyStarted = true;
  return n;
}

// Other 3xx answers, such as 304, reach the caller as ordinary answers.
bool IsRedirectStatus(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// A reference resolved against the address it came from, as a browser reads a Location header.
std::string ResolveReference(const std::string& base, const std::string& reference) {
  CURLU* u = curl_url();
  if (!u) return {};
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(u, curl_url_cleanup);
  char* out = nullptr;
  // Setting a second URL on the same handle resolves it against the first: from path /a/b, "c"
  // becomes /a/c and "/c" stays /c. Foreign schemes are let through here and turned down by
  // MayFollowRedirect.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u, CURLUPART_URL, &out, 0) != CURLUE_OK || !out)
    return {};
  std::string resolved = out;
  curl_free(out);
  return resolved;
}

// Watches each answer's headers. A redirect ends the transfer at the end of its headers, before curl could
// follow it: the layer judges the target first (Pump), so a refused target sees no connection.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Request& r = *static_cast<Request*>(user);
  const size_t n = size * count;
  std::string_view line = Trim(std::string_view(data, n));
  // A status line begins a new answer, for instance after an interim 100, so a Location from the
  // one before must not carry over.
  if (line.rfind("HTTP/", 0) == 0) {
    r.location.clear();
  } else if (SameHeaderName(HeaderName(line), "Location") && line.find(':') != std::string_view::npos) {
    r.location = std::string(Trim(line.substr(line.find(':') + 1)));
  } else if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
    // The blank line ends the headers, so status and Location are both known. A redirect status
    // without a Location is treated as an ordinary answer.
    if (IsRedirectStatus(code) && !r.location.empty()) {
      r.redirectTo = ResolveReference(r.url, r.location);
      if (r.redirectTo.empty()) r.refusal = ERROR_HTTP_REDIRECT_FAILED;
      // Returning a count other than n makes curl end the transfer; Pump then finds redirectTo set
      // and goes on from there.
      return 0;
    }
  }
  return n;
}

// Called by curl while it works, also while it waits for a connection or a byte: a set flag ends it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A result other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, the same result Pump
  // sets when it sees the flag itself.
  const Request& r = *static_cast<const Request*>(user);
  return r.cancelled && r.cancelled->load() ? 1 : 0;
}

bool Cancelled(const Request& r) { return r.cancelled && r.cancelled->load(); }

// One mutex per connection serves whatever kind of data curl asks to lock; the user pointer is the
// connection given in InternetConnect.
void LockShare(CURL*, curl_lock_data, curl_lock_access, void* user) {
  static_cast<Connection*>(user)->shareLock.lock();
}
void UnlockShare(CURL*, curl_lock_data, void* user) { static_cast<Connection*>(user)->shareLock.unlock(); }

// An address that cannot be parsed matches nothing, so FollowRedirect then drops the user and
// password.
bool SameHost(std::string_view a, std::string_view b) {
  URL_COMPONENTS x, y;
  return InternetCrackUrl(std::string(a).c_str(), 0, 0, &x) && InternetCrackUrl(std::string(b).c_str(), 0, 0, &y) &&
         SameHeaderName(x.hostName, y.hostName);
}

// Sends the request again to its redirect's target when the rule allows it; false leaves the request ended
// with ERROR_HTTP_REDIRECT_FAILED. 303, and 301 and 302 after a POST, go on as GET without the body, as
// browsers do; 307 and 308 keep the method and the body.
bool FollowRedirect(Request& r) {
  const std::string target = std::move(r.redirectTo);
  r.redirectTo.clear();
  long code = 0;
  curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
  // A POST answered with 307 keeps method and body; with 302 it keeps neither. A GET answered with
  // 302 keeps its method and has no body to keep.
  const bool keepsMethod = code == 307 || code == 308 || (code != 303 && r.verb == "GET");
  const bool keepsBody = keepsMethod && r.verb != "GET" && r.verb != "HEAD";
  // The counter is raised before the comparison, so exactly kMostRedirects redirects can be
  // followed. r.url must still be the old address here and in SameHost below.
  if (++r.redirects > kMostRedirects || !MayFollowRedirect(r.url, target, keepsBody)) {
    r.refusal = ERROR_HTTP_REDIRECT_FAILED;
    return false;
  }
  // curl runs a finished easy handle again only after it was removed and added anew. Options not
  // changed below stay as Start set them.
  curl_multi_remove_handle(r.multi, r.easy);
  CURL* e = r.easy;
  if (!keepsMethod) {
    r.verb = "GET";
    // The custom verb has to be cleared as well, because curl would send it in place of GET.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  // The connection's user and password are for its own host only.
  if (!SameHost(r.url, target)) {
    curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
  }
  r.url = target;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  // What belonged to the redirecting answer is dropped, so that SendAndWait waits for the body of
  // the new one.
  r.location.clear();
  r.body.clear();
  r.bodyOffset = 0;
  r.bodyStarted = false;
  r.paused = false;
  if (curl_multi_add_handle(r.multi, e) != CURLM_OK) {
    r.refusal = ERROR_INTERNET_INTERNAL_ERROR;
    return false;
  }
  return true;
}

// Prepares the transfer of a request and starts it.
bool Start(Request& r, const void* postBody, uint32_t postLength) {
  // Checked before a curl handle is created, so a refused address causes no traffic.
  if (!IsTrustedTransport(r.url)) return Fail(ERROR_ACCESS_DENIED);
  r.multi = curl_multi_init();
  // HttpSendMultipartRequest may have created the easy handle already, and its mime tree is bound
  // to that one.
  if (!r.easy) r.easy = curl_easy_init();
  if (!r.multi || !r.easy) return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
  Timeouts t;
  {
    // The settings are copied under the lock; a change made to the session later does not reach
    // this request.
    std::lock_guard<std::mutex> lock(r.session->lock);
    t = r.session->timeouts;
    r.cancelled = r.session->cancelled;
  }
  CURL* e = r.easy;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by this layer (FollowRedirect), each target judged before it is reached.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.transfer));
  // A server that stops sending for the receive time-out ends the request.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl counts whole seconds here, so the value is rounded up: 1500 ms gives 2499 / 1000 = 2. The
  // minimum of 1 matters because 0 would switch the check off.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>((t.receive + 999) / 1000)));
  // Large answers (downloads) come in large pieces: one wake-up per 16 KiB would bound the rate.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
  // curl calls the progress function only with NOPROGRESS off, so without a flag that cost is
  // saved.
  if (r.cancelled) {
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }
  if (!r.session->agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, r.session->agent.c_str());
  if (r.connection) {
    if (!r.connection->user.empty()) curl_easy_setopt(e, CURLOPT_USERNAME, r.connection->user.c_str());
    if (!r.connection->password.empty()) curl_easy_setopt(e, CURLOPT_PASSWORD, r.connection->password.c_str());
    if (r.connection->share) curl_easy_setopt(e, CURLOPT_SHARE, r.connection->share);
  }
  if (r.verb == "POST") {
    if (r.mime) {
      curl_easy_setopt(e, CURLOPT_MIMEPOST, r.mime);
    } else {
      // The size must be set before COPYPOSTFIELDS: curl copies that many bytes, and would
      // otherwise measure the body up to its first zero byte. The empty string keeps curl from
      // asking a read call-back for a body.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postLength));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, postLength ? static_cast<const char*>(postBody) : "");
    }
  } else if (r.verb == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  std::vector<std::string> lines = r.headers;
  // A name with nothing after its colon tells curl to leave that header out.
  lines.emplace_back("Expect:");
  // curl copies each string into the list, so lines may go; the list itself has to last as long as
  // the transfer and is freed by the request.
  for (const auto& h : lines) r.headerList = curl_slist_append(r.headerList, h.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headerList);
  if (curl_multi_add_handle(r.multi, e) != CURLM_OK) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  r.started = true;
  return true;
}

// The call-back is copied and then called without the lock, so it may itself call
// InternetSetStatusCallback or InternetSetOption. bytes is what arrived in one turn, not the
// total.
void NotifyReceived(Request& r, uint32_t bytes) {
  INTERNET_STATUS_CALLBACK callback;
  {
    std::lock_guard<std::mutex> lock(r.session->lock);
    callback = r.session->callback;
  }
  if (callback) callback(r.sessionHandle, r.context, INTERNET_STATUS_RESPONSE_RECEIVED, &bytes, sizeof bytes);
}

// Runs the transfer until the condition holds or it ends.
template <class Until>
void Pump(Request& r, Until until) {
  // The condition is tested first, so a reader with bytes still buffered returns without touching
  // the network.
  while (!r.done && !until()) {
    if (Cancelled(r)) {
      r.done = true;
      r.result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (r.paused) {
      // Everything buffered was read: curl hands over what it held back.
      r.paused = false;
      // curl may call OnBody from within this call, so the condition can hold right afterwards.
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
      if (until()) break;
    }
    int running = 0;
    // One turn can bring several pieces; the difference reports them to the call-back as a single
    // number.
    uint64_t before = r.received;
    if (curl_multi_perform(r.multi, &running) != CURLM_OK) {
      r.done = true;
      r.result = CURLE_FAILED_INIT;
      break;
    }
    if (r.received > before) NotifyReceived(r, static_cast<uint32_t>(r.received - before));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(r.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Copied before FollowRedirect, because removing the handle there makes msg invalid.
      const CURLcode result = msg->data.result;
      // After a followed redirect the same handle runs again, so the request is not done. After a
      // refused one it ends, with the reason in r.refusal.
      if (!r.redirectTo.empty() && FollowRedirect(r)) continue;
      r.done = true;
      r.result = result;
    }
    if (r.done || until()) break;
    // Sleeps until a socket is ready, but at most 100 ms, so a cancel flag set meanwhile is
    // noticed soon.
    curl_multi_poll(r.multi, nullptr, 0, 100, nullptr);
  }
}

// Starts a request and waits for the answer's headers.
bool SendAndWait(Request& r, const void* body, uint32_t length) {
  // A request runs once; another exchange needs a new handle.
  if (r.started) return Fail(ERROR_INVALID_PARAMETER);
  if (!Start(r, body, length)) return false;
  // The first body byte proves that the final headers are in. An answer without a body is waited
  // for until the transfer ends.
  Pump(r, [&] { return r.bodyStarted; });
  // An HTTP status such as 404 is no failure here; the caller asks HttpStatusCode for it.
  if (r.done && (r.result != CURLE_OK || r.refusal != ERROR_SUCCESS)) return Fail(RequestError(r));
  return true;
}

// Host h with port 8080 and object "a/b" gives h:8080/a/b after the scheme. Port 0 is left out, so
// the scheme's default applies.
std::string ServerUrl(const Connection& c, bool secure, std::string_view object) {
  std::string host = c.host;
  // An IPv6 address needs brackets, or its colons would read as the start of a port. The host is
  // not empty: InternetConnect refuses that.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = std::string(secure ? "https://" : "http://") + host;
  if (c.port != 0) url += ":" + std::to_string(c.port);
  if (object.empty() || object.front() != '/') url += '/';
  url.append(object);
  return url;
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }

// Https passes with any host name, http only when the host equals kPlainHttpHost exactly. Start
// asks this for the first address and MayFollowRedirect for each target.
bool IsTrustedTransport(std::string_view address) {
  const uint32_t error = t_lastError;  // a question, not a call that fails
  URL_COMPONENTS parts;
  const bool cracked = InternetCrackUrl(std::string(address).c_str(), 0, 0, &parts);
  t_lastError = error;
  if (!cracked) return false;
  if (parts.scheme == INTERNET_SCHEME_HTTPS) return !parts.hostName.empty();
  return parts.scheme == INTERNET_SCHEME_HTTP && parts.hostName == kPlainHttpHost;
}

bool MayFollowRedirect(std::string_view from, std::string_view to, bool keepsBody) {
  if (!IsTrustedTransport(to)) return false;
  URL_COMPONENTS a, b;
  if (!InternetCrackUrl(std::string(from).c_str(), 0, 0, &a) || !InternetCrackUrl(std::string(to).c_str(), 0, 0, &b))
    return false;
  // Needed besides the check above, which accepts http for kPlainHttpHost: a chain that began with
  // https must not leave it.
  if (a.scheme == INTERNET_SCHEME_HTTPS && b.scheme != INTERNET_SCHEME_HTTPS) return false;
  // A body goes only to the host it was meant for. A 307 after a POST to another host is refused,
  // while a 302 may go there because it continues as a GET without the body.
  return !keepsBody || SameHeaderName(a.hostName, b.hostName);
}

// Contacts no server; it tells whether curl's global set-up succeeded.
uint32_t InternetAttemptConnect(uint32_t) {
  GlobalInit();
  return g_globalOk ? ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
}

HINTERNET InternetOpen(const char* agent, uint32_t, const char*, const char*, uint32_t) {
  GlobalInit();
  if (!g_globalOk) return Fail(ERROR_INTERNET_INTERNAL_ERROR), nullptr;
  auto s = std::make_shared<Session>();
  if (agent) s->agent = agent;
  {
    std::lock_guard<std::mutex> lock(g_defaultsLock);
    s->timeouts = g_defaults;
  }
  return Register(s);
}

// Returns the call-back that was set before, or null if there was none or the handle is bad.
// Running requests look the call-back up at each notice, so the change reaches them too.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback) {
  auto s = Lookup<Session>(session, Kind::Session);
  if (!s) return nullptr;
  std::lock_guard<std::mutex> lock(s->lock);
  std::swap(s->callback, callback);
  return callback;
}

// A null handle changes the defaults for sessions opened later. A session's own values are read in
// Start, so requests already sent keep theirs.
bool InternetSetOption(HINTERNET handle, uint32_t option, uint32_t value) {
  Timeouts* t = nullptr;
  // Declared before the lock on purpose: locals are destroyed in reverse, so the mutex is released
  // before the session that contains it can go.
  std::shared_ptr<Session> s;
  std::unique_lock<std::mutex> lock;
  if (!handle) {
    lock = std::unique_lock<std::mutex>(g_defaultsLock);
    t = &g_defaults;
  } else {
    s = Lookup<Session>(handle, Kind::Session);
    if (!s) return false;
    lock = std::unique_lock<std::mutex>(s->lock);
    t = &s->timeouts;
  }
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      t->connect = value;
      return true;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      t->receive = value;
      return true;
    case INTERNET_OPTION_TRANSFER_TIMEOUT:
      t->transfer = value;
      return true;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

// Stores the pointer only. Passing null affects requests started later; those already running keep
// watching the old flag.
bool InternetSetCancelFlag(HINTERNET session, const std::atomic<bool>* cancelled) {
  auto s = Lookup<Session>(session, Kind::Session);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->lock);
  s->cancelled = cancelled;
  return true;
}

// Opens no socket: it records the server, and curl connects when a request is sent. The
// connection's reference keeps the session alive even after its handle is closed.
HINTERNET InternetConnect(HINTERNET session, const char* host, INTERNET_PORT port, const char* user,
                          const char* password, uint32_t service, uint32_t, uintptr_t) {
  auto s = Lookup<Session>(session, Kind::Session);
  if (!s) return nullptr;
  if (!host || !*host || service != INTERNET_SERVICE_HTTP) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto c = std::make_shared<Connection>();
  c->session = s;
  c->host = host;
  c->port = port;
  if (user) c->user = user;
  if (password) c->password = password;
  c->share = curl_share_init();
  // Without a share the connection still works; its requests just do not reuse each other's
  // sockets.
  if (c->share) {
    curl_share_setopt(c->share, CURLSHOPT_LOCKFUNC, LockShare);
    curl_share_setopt(c->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
    curl_share_setopt(c->share, CURLSHOPT_USERDATA, c.get());
    curl_share_setopt(c->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  return Register(c);
}

// Sends at once and returns a handle only when the answer's headers are there. On failure the
// request was never registered and is destroyed on return.
HINTERNET InternetOpenUrl(HINTERNET session, const char* url, const char* headers, uint32_t headersLength,
                          uint32_t, uintptr_t context) {
  auto s = Lookup<Session>(session, Kind::Session);
  if (!s) return nullptr;
  URL_COMPONENTS parts;
  // InternetCrackUrl has recorded its own reason by then.
  if (!url || !InternetCrackUrl(url, 0, 0, &parts)) return nullptr;
  if (parts.scheme != INTERNET_SCHEME_HTTP && parts.scheme != INTERNET_SCHEME_HTTPS)
    return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME), nullptr;
  auto r = std::make_shared<Request>();
  r->session = s;
  r->sessionHandle = session;
  r->context = context;
  r->url = url;
  r->verb = "GET";
  if (headers) {
    // A length of 0 or -1 means that the text ends at its zero byte.
    size_t n = headersLength == uint32_t(-1) || headersLength == 0 ? std::strlen(headers) : headersLength;
    if (!AddHeaderLines(*r, std::string_view(headers, n), true)) return nullptr;
  }
  if (!SendAndWait(*r, nullptr, 0)) return nullptr;
  return Register(r);
}

// Builds the request without sending it, so that headers can still be added.
HINTERNET HttpOpenRequest(HINTERNET connection, const char* verb, const char* object, const char*, const char*,
                          const char**, uint32_t flags, uintptr_t context) {
  auto c = Lookup<Connection>(connection, Kind::Connection);
  if (!c) return nullptr;
  auto r = std::make_shared<Request>();
  r->session = c->session;
  r->connection = c;
  r->context = context;
  {
    // The session's handle is the one the status call-back reports.
    std::lock_guard<std::mutex> lock(g_handlesLock);
    // The table is keyed by handle, so the session's handle is found by searching for its object.
    for (auto& [h, o] : g_handles)
      if (o == c->session) r->sessionHandle = h;
  }
  // Start and FollowRedirect compare the verb by exact spelling, so it is expected in capitals.
  r->verb = verb && *verb ? verb : "GET";
  r->url = ServerUrl(*c, (flags & INTERNET_FLAG_SECURE) != 0, object ? object : "/");
  return Register(r);
}

// Has to come before the send, because Start copies the headers into curl's own list. Here a
// length of 0 means no text; only -1 measures the string.
bool HttpAddRequestHeaders(HINTERNET request, const char* headers, uint32_t length, uint32_t modifiers) {
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r) return false;
  if (!headers) return Fail(ERROR_INVALID_PARAMETER);
  size_t n = length == uint32_t(-1) ? std::strlen(headers) : length;
  return AddHeaderLines(*r, std::string_view(headers, n), (modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0);
}

// Blocks until the headers of the final answer arrive. Headers given here replace earlier ones of
// the same name.
bool HttpSendRequest(HINTERNET request, const char* headers, uint32_t headersLength, const void* body,
                     uint32_t bodyLength) {
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r) return false;
  if (headers) {
    size_t n = headersLength == uint32_t(-1) || headersLength == 0 ? std::strlen(headers) : headersLength;
    if (!AddHeaderLines(*r, std::string_view(headers, n), true)) return false;
  }
  if (bodyLength && !body) return Fail(ERROR_INVALID_PARAMETER);
  return SendAndWait(*r, body, bodyLength);
}

bool HttpSendMultipartRequest(HINTERNET request, const std::vector<MultipartItem>& parts) {
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r) return false;
  // Checked before the mime tree is touched, because a running transfer still reads from it.
  if (r->started) return Fail(ERROR_INVALID_PARAMETER);
  // curl draws the mime tree's random boundary from the request's handle.
  if (!r->easy) r->easy = curl_easy_init();
  if (!r->easy) return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
  r->mime = curl_mime_init(r->easy);
  if (!r->mime) return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
  for (const auto& item : parts) {
    // curl copies names and contents, so the caller's items need not outlive the call. The
    // explicit size lets data contain zero bytes.
    curl_mimepart* part = curl_mime_addpart(r->mime);
    if (!part || curl_mime_name(part, item.name.c_str()) != CURLE_OK ||
        curl_mime_data(part, item.data.data(), item.data.size()) != CURLE_OK)
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    if (item.isFile && curl_mime_filename(part, item.fileName.c_str()) != CURLE_OK)
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    if (!item.contentType.empty() && curl_mime_type(part, item.contentType.c_str()) != CURLE_OK)
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  }
  // Overrides the verb given to HttpOpenRequest, since Start uses the mime tree only for a POST.
  r->verb = "POST";
  return SendAndWait(*r, nullptr, 0);
}

// Waits until at least one byte is unread or the transfer ends. Success with *read at 0 for a
// non-empty buffer is the end of the answer.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t size, uint32_t* read) {
  if (read) *read = 0;
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r) return false;
  if (!read || (size && !buffer)) return Fail(ERROR_INVALID_PARAMETER);
  if (!r->started) return Fail(ERROR_INVALID_HANDLE);
  Pump(*r, [&] { return r->body.size() > r->bodyOffset; });
  size_t ready = r->body.size() - r->bodyOffset;
  if (ready > 0) {
    // Hands out what is there rather than filling the buffer: 1000 unread bytes and a size of 4096
    // give 1000.
    size_t n = std::min<size_t>(ready, size);
    if (n) std::memcpy(buffer, r->body.data() + r->bodyOffset, n);
    r->bodyOffset += n;
    *read = static_cast<uint32_t>(n);
    return true;
  }
  // Reached only when nothing is left to read, so bytes that came before a broken connection are
  // delivered first.
  if (r->result != CURLE_OK) return Fail(RequestError(*r));
  return true;
}

// Waits as InternetReadFile does but takes nothing out; success with 0 means the answer has ended.
bool InternetQueryDataAvailable(HINTERNET request, uint32_t* available, uint32_t, uintptr_t) {
  if (available) *available = 0;
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r) return false;
  if (!available) return Fail(ERROR_INVALID_PARAMETER);
  if (!r->started) return Fail(ERROR_INVALID_HANDLE);
  Pump(*r, [&] { return r->body.size() > r->bodyOffset; });
  size_t ready = r->body.size() - r->bodyOffset;
  if (ready == 0 && r->result != CURLE_OK) return Fail(RequestError(*r));
  *available = static_cast<uint32_t>(std::min<size_t>(ready, UINT32_MAX));
  return true;
}

// Gives 0 for a bad handle and before an answer has arrived.
uint32_t HttpStatusCode(HINTERNET request) {
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r || !r->easy) return 0;
  long code = 0;
  curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<uint32_t>(code);
}

bool HttpQueryContentLength(HINTERNET request, uint64_t* length) {
  if (length) *length = 0;
  auto r = Lookup<Request>(request, Kind::Request);
  if (!r || !r->easy) return false;
  if (!length) return Fail(ERROR_INVALID_PARAMETER);
  // curl reports -1 when the server declared no length, as with a chunked answer. That returns
  // false without recording an error.
  curl_off_t declared = -1;
  if (curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK || declared < 0)
    return false;
  *length = static_cast<uint64_t>(declared);
  return true;
}

bool InternetCloseHandle(HINTERNET handle) {
  // Declared outside the block so that the object's destructor, with its curl clean-up, runs after
  // the table's lock is released. Closing a session leaves its connections and requests open, as
  // they hold their own references.
  std::shared_ptr<InternetObject> object;
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    auto it = g_handles.find(handle);
    if (it == g_handles.end()) return Fail(ERROR_INVALID_HANDLE);
    object = std::move(it->second);
    g_handles.erase(it);
  }
  return true;  // the object goes when its last user lets go
}

// Splits an address with curl's URL parser; a length of 0 means the text ends at its zero byte.
// User, password and path keep their percent-encoding.
bool InternetCrackUrl(const char* url, uint32_t length, uint32_t, URL_COMPONENTS* components) {
  if (!url || !components) return Fail(ERROR_INVALID_PARAMETER);
  std::string text = length ? std::string(url, length) : std::string(url);
  CURLU* u = curl_url();
  if (!u) return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(u, curl_url_cleanup);
  // The flag lets schemes unknown to curl parse, so callers get INTERNET_SCHEME_UNKNOWN and can
  // report that more precisely.
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return Fail(ERROR_INTERNET_INVALID_URL);
  // A part the address lacks makes curl_url_get fail and comes out as an empty string.
  auto get = [&](CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(u, part, &value, flags) == CURLUE_OK && value) out = value;
    curl_free(value);
    return out;
  };
  // Filled apart and moved out at the end, so a failure leaves the caller's structure untouched.
  URL_COMPONENTS c;
  c.schemeName = get(CURLUPART_SCHEME);
  for (auto& ch : c.schemeName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  c.scheme = c.schemeName == "http" ? INTERNET_SCHEME_HTTP
             : c.schemeName == "https" ? INTERNET_SCHEME_HTTPS
                                       : INTERNET_SCHEME_UNKNOWN;
  c.hostName = get(CURLUPART_HOST);
  // IPv6 brackets are taken off here; ServerUrl puts them back when it builds an address.
  if (c.hostName.size() > 2 && c.hostName.front() == '[' && c.hostName.back() == ']')
    c.hostName = c.hostName.substr(1, c.hostName.size() - 2);
  c.userName = get(CURLUPART_USER);
  c.password = get(CURLUPART_PASSWORD);
  c.urlPath = get(CURLUPART_PATH);
  if (c.urlPath.empty()) c.urlPath = "/";
  std::string query = get(CURLUPART_QUERY);
  std::string fragment = get(CURLUPART_FRAGMENT);
  // An address ending in /a?x=1#t gives the path "/a" and the extra text "?x=1#t".
  if (!query.empty()) c.extraInfo += "?" + query;
  if (!fragment.empty()) c.extraInfo += "#" + fragment;
  // With this flag a missing port becomes the scheme's own, 443 for https; a scheme without a
  // known default gives 0.
  std::string port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  c.port = static_cast<INTERNET_PORT>(port.empty() ? 0 : std::strtoul(port.c_str(), nullptr, 10));
  *components = std::move(c);
  return true;
}

}  // namespace wininet
