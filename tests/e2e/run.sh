#!/usr/bin/env bash
# Runs the end-to-end tests against the real window: a virtual display, a
# private D-Bus session and an unlocked key ring, all started here, so the
# tests need nothing from the machine's desktop (CI has none).
#
#   tests/e2e/run.sh path/to/tarnwick [node --test options...]
set -euo pipefail

binary="${1:?usage: $0 path/to/tarnwick}"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export TARNWICK_BINARY="$(realpath "$binary")"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The bus and the key ring take their environment from here, so HOME is set first.
export HOME="$scratch/home"
mkdir -p "$HOME"
unset DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
# Window code built with sanitizers reports the toolkit's own leaks at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec node --test --test-concurrency=1 "$@" "'"$here"'"/*.test.mjs
' e2e "$@"
