#!/usr/bin/env bash
# Runs a test program on an X server of its own with no window manager, through SDL's X11 driver, for what
# only a real display does: where the keyboard goes as windows come and go.
set -euo pipefail

name=on_display
source "$(dirname "$0")/headless.sh"
fail() {
  echo "on_display: $*" >&2
  exit 1
}
start_display 641 690
"$@"
