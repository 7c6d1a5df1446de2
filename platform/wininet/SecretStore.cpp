#include "platform/wininet/SecretStore.h"

#include <libsecret/secret.h>

#include <algorithm>

namespace wininet {

namespace {

// The account items are found by their schema and the user name only.
SecretSchema MakeAccountSecretSchema(const char* name) {
  SecretSchema schema{};
  schema.name = name;
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0].name = "username";
  schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  return schema;
}

// The error's text may name the item but never holds the secret; it is not
// logged here, the caller logs one line of its own.
SecretOutcome SecretErrorOutcome(GError* error) {
  if (error) g_error_free(error);
  return SecretOutcome::kUnavailable;
}

}  // namespace

SecretOutcome StoreSecret(const char* schema, const char* label, const std::string& user, std::string_view secret) {
  SecretSchema accountSchema = MakeAccountSecretSchema(schema);
  std::string text(secret);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(&accountSchema, SECRET_COLLECTION_DEFAULT, label, text.c_str(),
                                               nullptr, &error, "username", user.c_str(), nullptr);
  std::fill(text.begin(), text.end(), '\0');
  if (error || !stored) return SecretErrorOutcome(error);
  return SecretOutcome::kDone;
}

SecretOutcome LookupSecret(const char* schema, const std::string& user, std::string* secret) {
  SecretSchema accountSchema = MakeAccountSecretSchema(schema);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&accountSchema, nullptr, &error, "username", user.c_str(), nullptr);
  if (error) return SecretErrorOutcome(error);
  if (!found) return SecretOutcome::kNotFound;
  secret->assign(found);
  secret_password_free(found);  // wipes the library's copy
  return SecretOutcome::kDone;
}

SecretOutcome ClearSecret(const char* schema, const std::string& user) {
  SecretSchema accountSchema = MakeAccountSecretSchema(schema);
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(&accountSchema, nullptr, &error, "username", user.c_str(), nullptr);
  if (error) return SecretErrorOutcome(error);
  return removed ? SecretOutcome::kDone : SecretOutcome::kNotFound;
}

}  // namespace wininet
