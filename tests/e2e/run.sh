#!/usr/bin/env bash
# Runs the end-to-end tests against the real window: a virtual display, a
# private D-Bus session and an unlocked key ring, all started here, so the
# tests need nothing from the machine's desktop (CI has none).
#
#   tests/e2e/run.sh path/to/tarnwick [node --test options...] [test files...]
#
# Each test has a time limit (setup.mjs; TARNWICK_E2E_TEST_TIMEOUT in seconds
# changes the default), and no process started for the run outlives it.
set -euo pipefail

binary="${1:?usage: $0 path/to/tarnwick}"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export TARNWICK_BINARY="$(realpath "$binary")"
# A failed test leaves a screenshot here (app.mjs); the ones of an earlier run would mislead.
rm -f "$(dirname "$TARNWICK_BINARY")/../e2e-screenshots/failed-"*.png

# Every process of this run inherits the mark, so the ones left over can be found at the end.
run_mark="TARNWICK_E2E_RUN=$$-$(date +%s%N)"
export "$run_mark"

scratch="$(mktemp -d)"
sweep() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = "$$" ] && continue
    if grep -qzxF "$run_mark" "$environ" 2>/dev/null; then
      echo "e2e: ended a process the run left behind: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$scratch"
}
trap sweep EXIT
# Stopped from outside (a failed step beside this run, say): the sweep still runs.
trap 'exit 143' TERM INT
# The bus and the key ring take their environment from here, so HOME is set first.
export HOME="$scratch/home"
mkdir -p "$HOME"
unset DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
# Window code built with sanitizers reports the toolkit's own leaks at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# Test files named on the command line run instead of all of them.
options=()
files=()
for arg in "$@"; do
  case "$arg" in
    *.test.mjs) files+=("$(realpath "$arg")") ;;
    *) options+=("$arg") ;;
  esac
done
[ "${#files[@]}" -gt 0 ] || files=("$here"/*.test.mjs)

# --test-force-exit: a file whose tests are done ends even if a handle is left open.
# In the background and waited for, so that a TERM is taken at once.
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec node --test --test-concurrency=1 --test-force-exit --test-reporter=spec \
    --import "'"$here"'/setup.mjs" "$@"
' e2e "${options[@]}" "${files[@]}" &
wait $!
