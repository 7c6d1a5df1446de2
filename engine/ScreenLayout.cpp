/*
 * Defines the shared screen layout, which starts at scale 1 without borders.
 */
#include "engine/ScreenLayout.h"

kestrin::screen_layout_t g_screenLayout;
