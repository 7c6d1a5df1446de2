// The stored account: the settings store keeps the escaped user name only,
// the escaped password goes to the secret store (or, without one, stays in
// memory for the run), the account a request carries equals the full text
// packed as before, an old block is moved once, and neither the settings
// file nor the log ever holds the password.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/HttpClient.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ZStream.h"
#include "platform/win32/Registry.h"
#include "settings/online/Account.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ZfBlockWriter.h"

namespace {

// A secret store in memory that works, refuses every call (a locked or
// refusing keyring) or has no service at all.
class FakeSecretStore : public online::SecretStore {
 public:
  online::SecretStatus failure = online::SecretStatus::kDone;
  std::map<std::string, std::string> items;
  int calls = 0;

  online::SecretStatus Store(const std::string& user, const std::string& secret) override {
    ++calls;
    if (failure != online::SecretStatus::kDone) return failure;
    items[user] = secret;
    return online::SecretStatus::kDone;
  }
  online::SecretStatus Lookup(const std::string& user, std::string* secret) override {
    ++calls;
    if (failure != online::SecretStatus::kDone) return failure;
    auto it = items.find(user);
    if (it == items.end()) return online::SecretStatus::kNotFound;
    *secret = it->second;
    return online::SecretStatus::kDone;
  }
  online::SecretStatus Clear(const std::string& user) override {
    ++calls;
    if (failure != online::SecretStatus::kDone) return failure;
    return items.erase(user) ? online::SecretStatus::kDone : online::SecretStatus::kNotFound;
  }
};

std::string Unpack(const std::vector<uint8_t>& block) {
  uint32_t size = 0;
  auto bytes = DecompressZF(block.data(), static_cast<uint32_t>(block.size()), &size, 4096);
  if (!bytes) return "<damaged>";
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

std::vector<uint8_t> StoredUserAccount() {
  std::vector<uint8_t> value(4096);
  uint32_t size = 0;
  if (!RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount", value.data(), 4096, &size)) return {};
  value.resize(size);
  return value;
}

// The block the account used to be stored as, and what requests still carry.
std::vector<uint8_t> FullAccountBlock(const std::string& user, const std::string& password) {
  std::string text = "username=" + UrlEscape(user) + "&password=" + UrlEscape(password);
  text.push_back('\0');
  std::string block = testkit::MakeZfBlock(text);
  return std::vector<uint8_t>(block.begin(), block.end());
}

std::string SettingsFileText() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string path = (config && *config ? std::string(config) : home + "/.config") + "/Feldspire/Velmo/registry.txt";
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<FakeSecretStore>();
    online::SetSecretStore(store_);
    g_userAccount.clear();
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount");
    testkit::ResetLog();
  }
  void TearDown() override {
    online::ClearAccount();
    online::SetSecretStore(nullptr);
    g_accountLoggedIn = false;
  }
  // Neither the settings file nor the log holds the password, plain or escaped.
  void ExpectPasswordNowhere(const std::string& password) {
    for (const std::string& text : {SettingsFileText(), testkit::LogText()}) {
      EXPECT_EQ(text.find(password), std::string::npos);
      EXPECT_EQ(text.find(UrlEscape(password)), std::string::npos);
    }
  }
  std::shared_ptr<FakeSecretStore> store_;
};

TEST_F(AccountTest, TheSettingsKeepTheUserNameOnlyAndTheStoreThePassword) {
  const std::string sjisA = "\x82\xa0";  // a double-byte character
  struct Case {
    const char* name;
    std::string user;
    std::string password;
  } cases[] = {
      {"plain", "aoi_tester", "s3cret-pass"},
      {"escaped characters", "a&b=c%d", "p&w=o%rd"},
      {"79 escaped characters each", Repeat("&=%", 26) + "&", Repeat("%=&", 26) + "="},
      {"79 double-byte characters each", Repeat(sjisA, 79), Repeat("\x88\x9f", 79)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    online::SetAccount(c.user.c_str(), c.password.c_str());
    const std::string userOnly = "username=" + UrlEscape(c.user) + std::string(1, '\0');
    EXPECT_EQ(Unpack(g_userAccount), userOnly);
    EXPECT_EQ(Unpack(StoredUserAccount()), userOnly);
    EXPECT_EQ(store_->items.at(UrlEscape(c.user)), UrlEscape(c.password));
    EXPECT_EQ(online::StoredUserName(), c.user);
    EXPECT_EQ(online::PasswordBoxText(), online::kPasswordPlaceholder);
    // The account requests carry is the full text packed as it always was.
    EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock(c.user, c.password));
    ExpectPasswordNowhere(c.password);
  }
  // One user name kept at a time: the items of earlier names are gone.
  EXPECT_EQ(store_->items.size(), 1u);
}

TEST_F(AccountTest, ABoxTextLongerThanTheBoxIsCutWithoutSplittingACharacter) {
  const std::string longName = "x" + Repeat("\x82\xa0", 90);
  online::SetAccount(longName.c_str(), Repeat("p", 100).c_str());
  EXPECT_EQ(online::StoredUserName(), "x" + Repeat("\x82\xa0", 78));
  EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("x" + Repeat("\x82\xa0", 78), Repeat("p", 79)));
}

TEST_F(AccountTest, LeavingTheBoxesUnchangedRewritesAndClearsTheFlag) {
  online::SetAccount("a&b", "pw=1");
  RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "UserAccount");
  g_accountLoggedIn = true;
  // The password box still shows its placeholder: the kept password stays.
  online::SetAccount("a&b", nullptr);
  EXPECT_FALSE(g_accountLoggedIn);
  EXPECT_EQ(Unpack(StoredUserAccount()), std::string("username=a%26b") + '\0');
  EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("a&b", "pw=1"));
  // A new user name takes the kept password along.
  online::SetAccount("c", nullptr);
  EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("c", "pw=1"));
  EXPECT_EQ(store_->items.count("a%26b"), 0u);
  // An emptied password box forgets the password.
  online::SetAccount("c", "");
  EXPECT_TRUE(store_->items.empty());
  EXPECT_EQ(online::PasswordBoxText(), "");
}

TEST_F(AccountTest, ClearingDeletesTheStoredAccountAndThePassword) {
  online::SetAccount("user", "pass");
  online::ClearAccount();
  EXPECT_TRUE(g_userAccount.empty());
  EXPECT_FALSE(online::HasStoredAccount());
  EXPECT_FALSE(RegValueExists(kMainKey, "UserAccount"));
  EXPECT_TRUE(store_->items.empty());
  EXPECT_TRUE(online::PackRequestAccount().empty());
  EXPECT_EQ(online::StoredUserName(), "");
}

TEST_F(AccountTest, WithoutAWorkingSecretStoreThePasswordLivesForThisRunOnly) {
  for (online::SecretStatus failure : {online::SecretStatus::kUnavailable, online::SecretStatus::kNotFound}) {
    SCOPED_TRACE(static_cast<int>(failure));
    testkit::ResetLog();
    store_->failure = failure;
    online::SetAccount("user", "hunter2");
    EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("user", "hunter2"));
    EXPECT_EQ(Unpack(StoredUserAccount()), std::string("username=user") + '\0');
    EXPECT_NE(testkit::LogText().find("kept for this run only"), std::string::npos);
    ExpectPasswordNowhere("hunter2");
    online::ClearAccount();
    EXPECT_TRUE(online::PackRequestAccount().empty());
  }
  // The secret service vanishes after the password went in: the request goes without it.
  store_->failure = online::SecretStatus::kDone;
  online::SetAccount("user", "hunter2");
  store_->failure = online::SecretStatus::kUnavailable;
  EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("user", ""));
}

TEST_F(AccountTest, AnOldBlockWithThePasswordIsMovedOnce) {
  g_userAccount = FullAccountBlock("old&name", "old=pass");
  online::LoadStoredAccount();
  EXPECT_EQ(store_->items.at("old%26name"), "old%3Dpass");
  EXPECT_EQ(Unpack(g_userAccount), std::string("username=old%26name") + '\0');
  EXPECT_EQ(Unpack(StoredUserAccount()), std::string("username=old%26name") + '\0');
  EXPECT_EQ(online::PackRequestAccount(), FullAccountBlock("old&name", "old=pass"));
  ExpectPasswordNowhere("old=pass");
  // Loading the new form again changes nothing.
  const int calls = store_->calls;
  online::LoadStoredAccount();
  EXPECT_EQ(store_->calls, calls);
}

TEST_F(AccountTest, ADamagedStoredAccountIsDroppedWithOneLogLine) {
  std::string tooLong = testkit::MakeZfBlock("username=" + std::string(5000, 'a') + '\0');
  std::string noUserName = testkit::MakeZfBlock(std::string("password=x") + '\0');
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
  } cases[] = {
      {"not a block", std::vector<uint8_t>(300, 0xEE)},
      {"a header only", std::vector<uint8_t>(12, 'Z')},
      {"a text beyond any account", std::vector<uint8_t>(tooLong.begin(), tooLong.end())},
      {"no user name", std::vector<uint8_t>(noUserName.begin(), noUserName.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ResetLog();
    g_userAccount = c.block;
    online::LoadStoredAccount();
    EXPECT_TRUE(g_userAccount.empty());
    EXPECT_TRUE(online::PackRequestAccount().empty());
    EXPECT_NE(testkit::LogText().find("the stored account is damaged"), std::string::npos);
  }
}

// The desktop's store itself, on a bus that does not exist: refused at once,
// and the real user's keyring is never reached.
TEST(DesktopSecretStore, WithoutASecretServiceEveryCallIsUnavailable) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string savedAddress = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmo-test-bus", 1);
  online::DesktopSecretStore store("com.feldspire.Velmo.Test");
  std::string secret = "kept";
  EXPECT_EQ(store.Store("tester", "pw"), online::SecretStatus::kUnavailable);
  EXPECT_EQ(store.Lookup("tester", &secret), online::SecretStatus::kUnavailable);
  EXPECT_EQ(secret, "kept");
  EXPECT_EQ(store.Clear("tester"), online::SecretStatus::kUnavailable);
  if (saved)
    setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A real keyring, only on a private session bus a test run started for it
// (VELMO_TEST_SECRET_BUS names its address): stored, found, removed.
TEST(DesktopSecretStore, ARealKeyringKeepsAndRemovesTheItem) {
  const char* bus = std::getenv("VELMO_TEST_SECRET_BUS");
  if (!bus || !*bus) GTEST_SKIP() << "no private secret service (VELMO_TEST_SECRET_BUS)";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
  online::DesktopSecretStore store("com.feldspire.Velmo.Test");
  ASSERT_EQ(store.Store("tester%26", "pw%3D1"), online::SecretStatus::kDone);
  std::string secret;
  EXPECT_EQ(store.Lookup("tester%26", &secret), online::SecretStatus::kDone);
  EXPECT_EQ(secret, "pw%3D1");
  EXPECT_EQ(store.Clear("tester%26"), online::SecretStatus::kDone);
  EXPECT_EQ(store.Lookup("tester%26", &secret), online::SecretStatus::kNotFound);
}

}  // namespace
