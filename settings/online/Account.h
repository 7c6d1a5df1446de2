#pragma once
// The player's account on the information site. "UserAccount" under "main"
// keeps only "username=" and the escaped user name (a "ZF" block); the
// escaped password lives in the desktop's secret store under the program's
// own schema, or, without a secret service, in memory for this run only.
// The account text a request carries is put together at request time and
// wiped after use. Nothing here logs or shows the password.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace online {

/// The most characters each of the user name and password boxes holds.
inline constexpr int kAccountFieldChars = 79;
/// The most bytes of an account text with its NUL.
inline constexpr uint32_t kAccountTextSize = 1024;
/// The level the account blocks are packed at.
inline constexpr int kAccountPackLevel = 6;
/// The secret store's schema of the account items and the label the keyring shows.
inline constexpr char kAccountSecretSchema[] = "com.feldspire.Velmo.Account";
inline constexpr char kAccountSecretLabel[] = "Velmo account";
/// What the password box shows while a password is kept.
inline constexpr char kPasswordPlaceholder[] = "********";

/// What the settings page tells the player once when no secret service keeps the password (UTF-8).
inline constexpr char kPasswordNotKeptText[] =
    "パスワードを保管するサービス（Secret Service）が見つかりません。\n"
    "パスワードは保存されず、ゲームを終了するまでの間だけ使われます。";
inline constexpr char kPasswordNotKeptCaption[] = "お知らせ";

/// What a secret-store call achieved.
enum class SecretStatus { kDone, kNotFound, kUnavailable };

/// Where the escaped password is kept, by escaped user name. The default
/// has no secret service, so the password stays in memory for the run;
/// start-up installs the desktop's store.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual SecretStatus Store(const std::string& /*user*/, const std::string& /*secret*/) {
    return SecretStatus::kUnavailable;
  }
  virtual SecretStatus Lookup(const std::string& /*user*/, std::string* /*secret*/) {
    return SecretStatus::kUnavailable;
  }
  virtual SecretStatus Clear(const std::string& /*user*/) { return SecretStatus::kUnavailable; }
};

/// The desktop's secret store under a schema.
class DesktopSecretStore : public SecretStore {
 public:
  explicit DesktopSecretStore(std::string schema = kAccountSecretSchema) : schema_(std::move(schema)) {}
  SecretStatus Store(const std::string& user, const std::string& secret) override;
  SecretStatus Lookup(const std::string& user, std::string* secret) override;
  SecretStatus Clear(const std::string& user) override;

 private:
  std::string schema_;
};

/// The secret store in use (never null).
std::shared_ptr<SecretStore> GetSecretStore();
/// Installs the secret store; null puts the default back.
void SetSecretStore(std::shared_ptr<SecretStore> store);

/// Start-up, after "UserAccount" was read: a damaged block is dropped (one
/// log line), a block of the old form with the password moves the password
/// into the secret store and is rewritten with the user name only.
void LoadStoredAccount();
/// The boxes lost the focus: stores the account of the user name and the
/// password (null: the password box still shows the placeholder, the kept
/// password stays) and clears the logged-in flag. Each text is cut to
/// kAccountFieldChars characters.
void SetAccount(const char* user, const char* password);
/// "クリア" answered Yes: no account in memory, "UserAccount" and the kept password gone.
void ClearAccount();
/// Whether an account is stored.
bool HasStoredAccount();
/// The stored user name, unescaped ("" without an account).
std::string StoredUserName();
/// The password box's text: the placeholder while a password is kept, else "".
std::string PasswordBoxText();

/// True once after a password came to be kept in memory for the run only (no secret service): the
/// settings page then tells the player. Replacing that password tells nothing new.
bool TakePasswordNotKeptNotice();
/// The full account text ("username=", the escaped user name, "&password=",
/// the escaped password, NUL) packed as a "ZF" block; empty without an
/// account. Safe on any thread. The caller wipes it after use.
std::vector<uint8_t> PackRequestAccount();
/// Overwrites bytes with zeros in a way the compiler keeps.
void WipeBytes(void* bytes, size_t count);

}  // namespace online
