// The key every update answer must be signed with, alone in its file: the
// program takes it from the settings library, while the tests' build of the
// program defines the symbol itself and so never links this one.
#include "settings/online/Update.h"

namespace online {

const wininet::SignPublicKey kTrustedUpdateKey = kUpdatePublicKey;

}  // namespace online
