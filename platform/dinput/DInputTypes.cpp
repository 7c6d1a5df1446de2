/*
 * Turns a result code into the text of its constant for log lines, and falls back to hexadecimal
 * for a code it has no case for.
 */
#include "platform/dinput/DInputTypes.h"

#include <cstdio>

namespace dinput {

std::string ErrorName(HRESULT hr) {
  switch (hr) {
    case DI_OK:
      return "DI_OK";
    case DI_NOEFFECT:
      return "DI_NOEFFECT";
    case E_FAIL:
      return "E_FAIL";
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY";
    case DIERR_INVALIDPARAM:
      return "DIERR_INVALIDPARAM";
    case DIERR_UNSUPPORTED:
      return "DIERR_UNSUPPORTED";
    case DIERR_NOTINITIALIZED:
      return "DIERR_NOTINITIALIZED";
    case DIERR_OLDDIRECTINPUTVERSION:
      return "DIERR_OLDDIRECTINPUTVERSION";
    case DIERR_DEVICENOTREG:
      return "DIERR_DEVICENOTREG";
    case DIERR_OBJECTNOTFOUND:
      return "DIERR_OBJECTNOTFOUND";
    case DIERR_OTHERAPPHASPRIO:
      return "DIERR_OTHERAPPHASPRIO";
    case DIERR_INPUTLOST:
      return "DIERR_INPUTLOST";
    case DIERR_NOTACQUIRED:
      return "DIERR_NOTACQUIRED";
    case DIERR_UNPLUGGED:
      return "DIERR_UNPLUGGED";
    // The cast to unsigned prints a failure code as its bit pattern, so -1 gives 0xffffffff. Two
    // prefix characters, eight digits and the terminator take 11 of the 16 bytes.
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
      return text;
    }
  }
}

}  // namespace dinput
