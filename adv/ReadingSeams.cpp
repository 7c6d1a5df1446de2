/*
 * Hands out the installed seams, or one shared default object while none is set.
 */
#include "adv/ReadingSeams.h"

namespace {
ReadingSeams* g_seams = nullptr;
}  // namespace

ReadingSeams& ReadingServices() {
  static ReadingSeams defaults;
  return g_seams ? *g_seams : defaults;
}

void SetReadingSeams(ReadingSeams* seams) { g_seams = seams; }
