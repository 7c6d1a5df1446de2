#pragma once
// Requests to the information server: the query string that names the
// program, its version and the stored account; a GET of a page below the
// product's folder of the site and a form posted to the upload page, each
// answered in plain text (InfoAnswer.h). A request carrying the account goes
// only over https with the server's certificate and name checked; plain http
// is spoken only to 127.0.0.1.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HttpClient.h"

namespace online {

/// The information site's base address.
inline constexpr char kInfoServerBase[] = "https://info.feldspire.example/";
/// The setting under "main" (text) that moves the online services: the
/// information server's base address, with the update server's at "update/"
/// below it. Absent: the built-in servers.
inline constexpr char kServerBaseSetting[] = "ServerBase";
/// The update server's folder below a base set by kServerBaseSetting.
inline constexpr char kUpdateFolderBelowBase[] = "update/";
/// The page a screenshot is posted to, below the product's folder.
inline constexpr char kScreenshotUploadPage[] = "../ss_upload.php";
/// The release type word of the query string.
inline constexpr char kInfoReleaseType[] = "release";
/// The bytes of the stored account's "ZF" header, which are not sent.
inline constexpr size_t kAccountHeaderSize = 12;

/// How long a request may take, in milliseconds: to connect, without a byte
/// arriving, a page request in all and a screenshot's upload in all.
struct RequestTimeouts {
  uint32_t connect = 5000;
  uint32_t stall = 10000;
  uint32_t total = 15000;
  uint32_t upload = 60000;
};

/// "product=Velmo&type=release&major=%d&minor=%d&revision=%d", then, when an
/// account is stored, "&account=" and the Base64 of its bytes after the
/// header with "+" and "/" escaped. Holds the account: never log it.
std::string BuildInfoQuery();
/// The query string's program fields alone, never the account: what an
/// address given to the desktop (and so to a browser's history) carries.
std::string BuildProgramQuery();

/// The base addresses of the two servers, each ending with "/".
struct ServerBases {
  std::string info;
  std::string update;
};
/// Reads kServerBaseSetting once at start: an http or https address (a "/"
/// added when it lacks one) moves both servers; a value of another kind is
/// logged and the built-in servers are kept.
ServerBases ReadServerBases();
/// The information server's base address in use ("" while none is installed).
std::string InfoServerBase();

/// The online services the scripts and the dialogs use. The default makes no
/// request and answers false; start-up installs the information server.
class OnlineServices {
 public:
  virtual ~OnlineServices() = default;
  /// Requests the page path (below the product's folder; null for the base)
  /// with the extra query text; on success the answer (at most 4095 bytes
  /// and a NUL) is in the buffer of kInfoAnswerSize bytes, else the buffer
  /// is left as it was. False at once with the network switch off or no
  /// stored account.
  virtual bool RequestInfo(const char* /*path*/, const char* /*extra*/, char* /*answer*/) { return false; }
  /// Posts a form to the upload page; the answer as with RequestInfo.
  virtual bool PostScreenshotForm(const HttpForm& /*form*/, char* /*answer*/) { return false; }
  /// The server's base address ("" for none).
  virtual std::string base() const { return {}; }
};

/// The online services in use (never null).
OnlineServices& GetOnlineServices();
/// The online services in use, shared with a thread that requests on its own.
std::shared_ptr<OnlineServices> OnlineServicesInUse();
/// Installs the online services; null puts the default back.
void SetOnlineServices(std::shared_ptr<OnlineServices> services);

/// The information server at a base address (ending with "/").
class InfoServer : public OnlineServices {
 public:
  explicit InfoServer(std::string base = kInfoServerBase, RequestTimeouts timeouts = {});
  bool RequestInfo(const char* path, const char* extra, char* answer) override;
  bool PostScreenshotForm(const HttpForm& form, char* answer) override;

  std::string base() const override { return base_; }
  const RequestTimeouts& timeouts() const { return timeouts_; }

 private:
  /// The address of a page with the query string, or "" when it is refused.
  std::string PageAddress(const char* path, const char* extra) const;

  std::string base_;
  RequestTimeouts timeouts_;
};

}  // namespace online
