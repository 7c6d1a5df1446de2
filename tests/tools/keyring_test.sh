#!/usr/bin/env bash
# The account's password in a real secret service: a private D-Bus session
# bus with gnome-keyring's secret service on it, started for this run only,
# and the settings tests' keyring case run against it, alone in its process (the case without a bus runs
# in the ordinary run of the settings tests). When the tools are
# missing the run says so and counts as skipped (exit 77), never as passed.
# usage: keyring_test.sh SETTINGS_TESTS
set -uo pipefail

tests="$1"
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "keyring test: could not run: $tool is missing (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The keyring's files live in the run's own home, not the user's.
export HOME="$work" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

timeout 120 dbus-run-session -- bash -c '
  # A password given on the input makes and unlocks the run'"'"'s login keyring, the default collection.
  if ! printf "velmo-keyring-test" | gnome-keyring-daemon --unlock --components=secrets >"$HOME/daemon.out" 2>&1; then
    echo "keyring test: could not run: gnome-keyring-daemon did not start"
    cat "$HOME/daemon.out"
    exit 77
  fi
  # The daemon answers before its login collection is the default one on a loaded machine: wait for that.
  for ((i = 0; i < 600; i++)); do
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q "/collection/" && break
    sleep 0.1
  done
  VELMO_TEST_SECRET_BUS="$DBUS_SESSION_BUS_ADDRESS" "$1" --gtest_filter="DesktopSecretStore.ARealKeyring*" 2>&1 | tee "$HOME/test.out"
  status=${PIPESTATUS[0]}
  if grep -q "SKIPPED" "$HOME/test.out"; then
    echo "keyring test: could not run: the test found no secret service on the private bus"
    exit 77
  fi
  exit "$status"
' keyring "$tests"
