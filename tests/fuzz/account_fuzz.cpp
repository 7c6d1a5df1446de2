// The stored account block as start-up reads it from the settings: any bytes
// are loaded (a damaged block dropped, an old one moved to the in-memory
// password), then shown and packed for a request; a kept block must unpack
// again and hold "username=". The settings go to a scratch folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/MainSettings.h"
#include "foundation/ZStream.h"
#include "settings/online/Account.h"

namespace {

bool UseScratchSettingsForAccountFuzz() {
  static char folder[] = "/tmp/velmo-account-fuzz-XXXXXX";
  return mkdtemp(folder) && setenv("XDG_CONFIG_HOME", folder, 1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool scratch = UseScratchSettingsForAccountFuzz();
  if (!scratch) return 0;
  g_userAccount.assign(data, data + size);
  online::LoadStoredAccount();
  if (!g_userAccount.empty()) {
    uint32_t unpacked = 0;
    auto text = DecompressZF(g_userAccount.data(), static_cast<uint32_t>(g_userAccount.size()), &unpacked,
                             online::kAccountTextSize);
    if (!text || std::string(reinterpret_cast<const char*>(text.get()), unpacked).find("username=") == std::string::npos)
      std::abort();
  }
  online::StoredUserName();
  online::PasswordBoxText();
  std::vector<uint8_t> packed = online::PackRequestAccount();
  if (g_userAccount.empty() != packed.empty()) std::abort();
  g_userAccount.clear();
  online::SetSecretStore(nullptr);
  return 0;
}
