// The tests' build of the program (velmo_update_test): the same game, trusting update offers signed by the
// tests' own key in place of the maker's. Only the whole-program update run starts it.

#include "game/GameProgram.h"
#include "tests/testkit/GameTestServer.h"

int main() { return RunGame(testkit::kUpdateTestPublicKey); }
