#pragma once
// The desktop's secret store (the Secret Service over D-Bus): one secret
// text per schema and user name. Every call blocks until the store answers;
// none of them logs the secret.

#include <string>
#include <string_view>

namespace wininet {

/// What a call to the secret store achieved.
enum class SecretOutcome {
  kDone,         ///< stored, found or removed
  kNotFound,     ///< the store answered, but holds no such item
  kUnavailable,  ///< no secret service, a locked collection the player did not open, or a refusal
};

/// Stores secret under the schema with the user name as its only attribute,
/// replacing an earlier one; label is what the desktop's keyring shows.
SecretOutcome StoreSecret(const char* schema, const char* label, const std::string& user, std::string_view secret);
/// Looks the secret up; on kDone it is in *secret.
SecretOutcome LookupSecret(const char* schema, const std::string& user, std::string* secret);
/// Removes the item of the user name (kNotFound when there was none).
SecretOutcome ClearSecret(const char* schema, const std::string& user);

}  // namespace wininet
