// `_Message`: a list-menu message box whose text also goes to the backlog.
#include "adv/MessageButtons.h"
#include "script_api/GameScriptApi.h"

void GameScriptApi::Message(const char* text, bool style, float y) { ShowMessageBox(y, text ? text : "", style); }
