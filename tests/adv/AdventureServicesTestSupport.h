#pragma once

#include <string>

#include "adv/AdventureServices.h"

/// What a script's `_text` does: the text waits in the current window until the page prints it.
inline void AddPendingText(AdventureServices& services, const std::string& text) {
  services.Current().pendingTexts.push_back(text);
}
