#include "settings/online/Account.h"

#include <cstring>
#include <mutex>
#include <string_view>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ZStream.h"
#include "platform/wininet/SecretStore.h"
#include "platform/win32/Registry.h"

namespace online {

namespace {

// Guards the stored block against the login thread, the installed secret
// store and the password kept for the run without a secret service.
std::mutex& AccountLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<SecretStore>& InstalledSecretStore() {
  static std::shared_ptr<SecretStore> store = std::make_shared<SecretStore>();
  return store;
}

// The escaped password when no secret service keeps it; `accountRunPasswordSet` says whether one is kept.
std::string accountRunPassword;
bool accountRunPasswordSet = false;
// The player is told once that a password is kept for the run only: when one first comes to be kept so.
bool passwordNotKeptNoticeDue = false;

// A string whose bytes are wiped when it goes.
struct WipedText {
  std::string text;
  WipedText() = default;
  explicit WipedText(std::string t) : text(std::move(t)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { WipeBytes(text.data(), text.size()); }
};

SecretStatus FromOutcome(wininet::SecretOutcome outcome) {
  switch (outcome) {
    case wininet::SecretOutcome::kDone: return SecretStatus::kDone;
    case wininet::SecretOutcome::kNotFound: return SecretStatus::kNotFound;
    default: return SecretStatus::kUnavailable;
  }
}

bool IsAccountLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// At most kAccountFieldChars characters of a box's text, never cutting a double-byte character.
std::string_view AccountFieldText(const char* text) {
  if (!text) return {};
  std::string_view all(text);
  size_t at = 0;
  for (int chars = 0; chars < kAccountFieldChars && at < all.size(); ++chars) {
    size_t width = IsAccountLeadByte(static_cast<unsigned char>(all[at])) ? 2 : 1;
    if (at + width > all.size()) break;
    at += width;
  }
  return all.substr(0, at);
}

// The value after "key=" up to the next "&" (escaped as stored); false without the key.
bool FindAccountField(std::string_view text, std::string_view key, size_t from, std::string* value, size_t* end) {
  size_t at = text.find(key, from);
  if (at == std::string_view::npos) return false;
  at += key.size();
  size_t stop = text.find('&', at);
  if (stop == std::string_view::npos) stop = text.size();
  value->assign(text.substr(at, stop - at));
  if (end) *end = stop;
  return true;
}

// The unpacked text of a block (without its NUL); false when the block is damaged.
bool UnpackAccountBlock(const std::vector<uint8_t>& block, WipedText* text) {
  if (block.empty()) return false;
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes =
      DecompressZF(block.data(), static_cast<uint32_t>(block.size()), &size, kAccountTextSize);
  if (!bytes) return false;
  const char* chars = reinterpret_cast<const char*>(bytes.get());
  text->text.assign(chars, strnlen(chars, size));
  WipeBytes(bytes.get(), size);
  return true;
}

// The escaped user name and, in a block of the old form, the escaped password.
struct AccountFields {
  std::string user;
  WipedText password;
  bool hasPassword = false;
};

bool ReadAccountBlock(const std::vector<uint8_t>& block, AccountFields* fields) {
  WipedText text;
  if (!UnpackAccountBlock(block, &text)) return false;
  size_t end = 0;
  if (!FindAccountField(text.text, "username=", 0, &fields->user, &end)) return false;
  fields->hasPassword = FindAccountField(text.text, "password=", end, &fields->password.text, nullptr);
  return true;
}

std::vector<uint8_t> PackAccountText(const std::string& text) {
  uint32_t size = 0;
  // The NUL is part of the packed text.
  std::unique_ptr<uint8_t[]> block =
      CompressZF(kAccountPackLevel, text.c_str(), static_cast<uint32_t>(text.size() + 1), &size);
  if (!block) return {};
  return std::vector<uint8_t>(block.get(), block.get() + size);
}

void WriteUserAccount(const std::vector<uint8_t>& block) {
  if (!RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount", win32::REG_BINARY, block.data(),
                     static_cast<uint32_t>(block.size())))
    LogPrintf("online: \"UserAccount\" could not be written.");
}

// Keeps the escaped password of the escaped user name; called with the lock held.
void KeepPasswordLocked(const std::string& user, const std::string& password) {
  SecretStatus status = InstalledSecretStore()->Store(user, password);
  if (status == SecretStatus::kDone) {
    WipeBytes(accountRunPassword.data(), accountRunPassword.size());
    accountRunPassword.clear();
    accountRunPasswordSet = false;
    return;
  }
  LogPrintf("online: the secret store is not available; the account's password is kept for this run only.");
  if (!accountRunPasswordSet) passwordNotKeptNoticeDue = true;
  WipeBytes(accountRunPassword.data(), accountRunPassword.size());
  accountRunPassword = password;
  accountRunPasswordSet = true;
}

// The kept escaped password of the user name; false when none is kept. Called with the lock held.
bool FindPasswordLocked(const std::string& user, std::string* password) {
  if (accountRunPasswordSet) {
    *password = accountRunPassword;
    return true;
  }
  return InstalledSecretStore()->Lookup(user, password) == SecretStatus::kDone;
}

void ForgetPasswordLocked(const std::string& user) {
  InstalledSecretStore()->Clear(user);
  WipeBytes(accountRunPassword.data(), accountRunPassword.size());
  accountRunPassword.clear();
  accountRunPasswordSet = false;
  // The password the notice was about is gone.
  passwordNotKeptNoticeDue = false;
}

std::vector<uint8_t> UserOnlyBlock(const std::string& escapedUser) {
  return PackAccountText("username=" + escapedUser);
}

}  // namespace

void WipeBytes(void* bytes, size_t count) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  while (count--) *p++ = 0;
}

SecretStatus DesktopSecretStore::Store(const std::string& user, const std::string& secret) {
  return FromOutcome(wininet::StoreSecret(schema_.c_str(), kAccountSecretLabel, user, secret));
}

SecretStatus DesktopSecretStore::Lookup(const std::string& user, std::string* secret) {
  return FromOutcome(wininet::LookupSecret(schema_.c_str(), user, secret));
}

SecretStatus DesktopSecretStore::Clear(const std::string& user) {
  return FromOutcome(wininet::ClearSecret(schema_.c_str(), user));
}

std::shared_ptr<SecretStore> GetSecretStore() {
  std::lock_guard<std::mutex> hold(AccountLock());
  return InstalledSecretStore();
}

void SetSecretStore(std::shared_ptr<SecretStore> store) {
  std::lock_guard<std::mutex> hold(AccountLock());
  InstalledSecretStore() = store ? std::move(store) : std::make_shared<SecretStore>();
}

void LoadStoredAccount() {
  std::lock_guard<std::mutex> hold(AccountLock());
  if (g_userAccount.empty()) return;
  AccountFields fields;
  if (!ReadAccountBlock(g_userAccount, &fields)) {
    LogPrintf("online: the stored account is damaged; the game goes on without an account.");
    WipeBytes(g_userAccount.data(), g_userAccount.size());
    g_userAccount.clear();
    return;
  }
  if (!fields.hasPassword) return;
  // The old form kept the password in the block: it moves to the secret store once.
  KeepPasswordLocked(fields.user, fields.password.text);
  std::vector<uint8_t> block = UserOnlyBlock(fields.user);
  WipeBytes(g_userAccount.data(), g_userAccount.size());
  g_userAccount = block;
  WriteUserAccount(block);
}

void SetAccount(const char* user, const char* password) {
  std::string escapedUser = UrlEscape(AccountFieldText(user));
  std::vector<uint8_t> block = UserOnlyBlock(escapedUser);
  {
    std::lock_guard<std::mutex> hold(AccountLock());
    AccountFields old;
    bool hadAccount = ReadAccountBlock(g_userAccount, &old);
    WipedText escapedPassword;
    if (password) {
      escapedPassword.text = UrlEscape(AccountFieldText(password));
    } else if (hadAccount) {
      FindPasswordLocked(old.user, &escapedPassword.text);
    }
    if (hadAccount && old.user != escapedUser) ForgetPasswordLocked(old.user);
    if (escapedPassword.text.empty())
      ForgetPasswordLocked(escapedUser);
    else
      KeepPasswordLocked(escapedUser, escapedPassword.text);
    WipeBytes(g_userAccount.data(), g_userAccount.size());
    g_userAccount = block;
  }
  WriteUserAccount(block);
  g_accountLoggedIn = false;
}

void ClearAccount() {
  {
    std::lock_guard<std::mutex> hold(AccountLock());
    AccountFields old;
    if (ReadAccountBlock(g_userAccount, &old)) ForgetPasswordLocked(old.user);
    WipeBytes(g_userAccount.data(), g_userAccount.size());
    g_userAccount.clear();
  }
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount");
}

bool HasStoredAccount() {
  std::lock_guard<std::mutex> hold(AccountLock());
  return !g_userAccount.empty();
}

std::string StoredUserName() {
  std::lock_guard<std::mutex> hold(AccountLock());
  AccountFields fields;
  if (!ReadAccountBlock(g_userAccount, &fields)) return {};
  return UrlUnescape(fields.user);
}

std::string PasswordBoxText() {
  std::lock_guard<std::mutex> hold(AccountLock());
  AccountFields fields;
  if (!ReadAccountBlock(g_userAccount, &fields)) return {};
  WipedText password;
  return fields.hasPassword || FindPasswordLocked(fields.user, &password.text) ? kPasswordPlaceholder : "";
}

bool TakePasswordNotKeptNotice() {
  std::lock_guard<std::mutex> hold(AccountLock());
  bool due = passwordNotKeptNoticeDue;
  passwordNotKeptNoticeDue = false;
  return due;
}

std::vector<uint8_t> PackRequestAccount() {
  std::lock_guard<std::mutex> hold(AccountLock());
  AccountFields fields;
  if (!ReadAccountBlock(g_userAccount, &fields)) return {};
  if (!fields.hasPassword) FindPasswordLocked(fields.user, &fields.password.text);
  // Built in place, so that no passing copy of the password is left behind.
  WipedText text;
  text.text.reserve(kAccountTextSize + 32);
  text.text.append("username=").append(fields.user).append("&password=").append(fields.password.text);
  return PackAccountText(text.text);
}

}  // namespace online
