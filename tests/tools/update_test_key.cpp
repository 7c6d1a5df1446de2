// The tests' build of the program (velmo_update_test) trusts update offers
// signed by the tests' own key: this definition, linked as an object of the
// program, stands where the settings library's maker's key would be pulled in.
#include "settings/online/Update.h"

namespace online {

const wininet::SignPublicKey kTrustedUpdateKey = kUpdateTestPublicKey;

}  // namespace online
