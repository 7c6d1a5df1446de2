#!/usr/bin/env bash
# Runs a test program on an X server of its own with no window manager, through SDL's X11 driver, for what
# only a real display does: where the keyboard goes as windows come and go.
set -euo pipefail

name=on_display
source "$(dirname "$0")/headless.sh"
start_display 641 690
"$@"
