#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds Tarnwick and then
# either starts the application ("run") or runs every test ("test").
set -euo pipefail

mode="${1:-}"
case "$mode" in
  run | test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # libraries
  libboost1.81-dev libboost-json1.81-dev libonig-dev libre2-dev tao-pegtl-dev
  libcli11-dev libspdlog-dev libcurl4-openssl-dev libbrotli-dev brotli uuid-dev
  libsodium-dev libssl-dev libsecret-1-dev libfontconfig-dev libfreetype-dev libicu-dev
  golang-github-vjeantet-grok-dev
  # desktop
  libwebkit2gtk-4.1-dev libgtk-3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev webkit2gtk-driver xvfb xauth dbus-x11
  gnome-keyring libsecret-tools bsdutils curl fonts-dejavu-core nodejs xdotool x11-utils
  # the style check
  clang-format clang-tidy jq
  # a tree built again compiles only what changed
  ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"

if [ "$mode" = run ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  exec ./build/release/src/tarnwick "${@:2}"
fi

# Each step's time goes to the log, so that a slow run shows where it went.
step_name=""
step_start=$SECONDS
step() {
  [ -z "$step_name" ] || echo "== ${step_name}: $((SECONDS - step_start)) s" >&2
  step_name="$1"
  step_start=$SECONDS
  [ -z "$step_name" ] || echo "== ${step_name}" >&2
}

# A process and all it started, the children first.
tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do tree "$child"; done
  echo "$1"
}

# The long steps in the foreground run through `run`: the shell waits for them
# with `wait`, which gives way to a signal, so that a step beside that must
# end the run at once (below) can stop them.
foreground=""
run() {
  "$@" &
  foreground=$!
  local status=0
  wait "$foreground" || status=$?
  foreground=""
  return "$status"
}

# Steps that mostly wait (the real window, the front end's checks, the MCP
# SDK's install) run beside the builds; each one's output goes to its own log,
# shown whole once it has ended, and the run fails if one of them failed.
# `beside --fatal` is for a check whose failure must not wait for the end: it
# ends the run as soon as it fails, its output shown.
logs="$root/build/test-logs"
beside_jobs=()
beside() {
  local fatal=""
  [ "$1" != --fatal ] || { fatal=1; shift; }
  local name="$1"
  shift
  local log="$logs/${name// /-}.log"
  mkdir -p "$logs"
  echo "== ${name}: started beside the next steps" >&2
  if [ -n "$fatal" ]; then
    (("$@") >"$log" 2>&1 || { echo "$name|$log" >"$logs/fatal"; kill -USR1 $$; exit 1; }) &
  else
    (exec "$@") >"$log" 2>&1 &
  fi
  beside_jobs+=("$!|$name|$log|$SECONDS|$fatal")
}
fatal_beside() {
  local name log
  IFS='|' read -r name log <"$logs/fatal"
  echo "== ${name} (beside): FAILED; its output follows" >&2
  cat "$log" >&2
  echo "== ${name} (beside): FAILED, so the run stops here" >&2
  exit 1
}
trap fatal_beside USR1
wait_beside() {
  local job pid name log start fatal status failed=0
  for job in "${beside_jobs[@]}"; do
    IFS='|' read -r pid name log start fatal <<<"$job"
    if wait "$pid"; then status=passed; else status=FAILED; failed=1; fi
    echo "== ${name} (beside): ${status}; its output follows" >&2
    cat "$log" >&2
    echo "== ${name} (beside): ${status}, ended $((SECONDS - start)) s after it started" >&2
  done
  beside_jobs=()
  return "$failed"
}
# A step that fails ends the run: what still runs beside it is stopped (the
# real window's runner then ends the processes it started; a fatal step's
# processes are ended with it), and so is the step in the foreground when a
# step beside ended the run.
stop_beside() {
  local job pid fatal
  for job in "${beside_jobs[@]}"; do
    pid="${job%%|*}"
    fatal="${job##*|}"
    if [ -n "$fatal" ]; then
      kill $(tree "$pid") 2>/dev/null || true
    else
      kill "$pid" 2>/dev/null || true
    fi
  done
  [ -z "$foreground" ] || kill $(tree "$foreground") 2>/dev/null || true
}
trap stop_beside EXIT

step "the front end's layout and lint"
# Prettier and ESLint before anything is built: they fail within a minute.
# The packages are installed as the front end's build installs them, with the
# same record, so that the build does not install them again.
packages_hash="$(sha256sum ui/package-lock.json | cut -d' ' -f1)"
if [ "$(cat ui/node_modules/.tarnwick-packages 2>/dev/null)" != "$packages_hash" ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  printf %s "$packages_hash" >ui/node_modules/.tarnwick-packages
fi
(cd ui && npm run --silent lint)
step "the declared style"
cmake --preset sanitize >/dev/null
# The declared style first: a file laid out otherwise fails in seconds, before
# anything is built (the tidy checks need only the configured compile database),
# and so does a finding in the analysed code. The cheap checks over every other
# file take many minutes on a fresh machine: they run beside the rest, the
# files changed last first, and a finding among them ends the run at once.
run ./scripts/check-style.sh build/sanitize --analyzed
beside --fatal "the tidy checks over the other files" ./scripts/check-style.sh build/sanitize --others
step "the build under AddressSanitizer and UndefinedBehaviorSanitizer"
# The front end is built here once; the window's tree below copies that build.
run cmake --build --preset sanitize -j "$jobs"
# The front end's type check and unit tests (the build installed its packages),
# and agents' view: the official MCP SDK's clients against the harness's
# server, and our test client against a server built with the SDK.
beside "the front end's type check and unit tests" \
  bash -c 'cd ui && npm run --silent typecheck && npm test --silent'
beside "the MCP SDK's clients and server" bash -c '
  cd tests/mcp_interop &&
    npm ci --no-audit --no-fund --loglevel=error &&
    TARNWICK_HARNESS="$1/build/sanitize/src/tarnwick-harness" node --test' mcp "$root"
step "the tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Leaks are reported by AddressSanitizer; stack traces make a failure readable in CI logs.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run ctest --preset sanitize -j "$jobs"
# The real window needs a build without sanitizers: in a sanitizer build the
# software GL driver that WebKit loads deadlocks in the sanitizer's regexec
# interceptor. In CI that is the build a user makes without presets (the
# default generator, a release build, warnings not fatal, the benchmarks
# too), with the standard library's precondition checks on for the window's
# tests; elsewhere it is the development tree, which a developer has built already.
if [ "${CI:-}" = true ]; then
  step "the plain release build"
  cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF \
    -DTARNWICK_LIBCXX_ASSERTIONS=ON >/dev/null
  run cmake --build build/plain -j "$jobs"
  window_tree=build/plain
else
  step "the development build of the window"
  cmake --preset dev >/dev/null
  run cmake --build --preset dev -j "$jobs" --target tarnwick
  window_tree=build/dev
fi
# The runner brings its own display, bus and key ring.
beside "the real window" tests/e2e/run.sh "$window_tree/src/tarnwick"
step "the build under ThreadSanitizer"
# Every test of code on more than one thread again under ThreadSanitizer,
# the accept loops out of file descriptors among them (tests/CMakeLists.txt).
cmake --preset tsan >/dev/null
run cmake --build --preset tsan -j "$jobs"
step "the tests under ThreadSanitizer"
run ctest --preset tsan -j "$jobs"
step "the steps beside"
wait_beside
step ""
