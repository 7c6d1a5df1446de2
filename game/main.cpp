// The program's entry point. It takes no arguments, and trusts updates signed with the maker's key only.

#include "game/GameProgram.h"
#include "settings/online/Update.h"

int main() { return RunGame(online::kUpdatePublicKey); }
