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
  gnome-keyring libsecret-tools bsdutils curl fonts-dejavu-core nodejs xdotool
  # the style check
  clang-format clang-tidy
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

cmake --preset sanitize >/dev/null
# The declared style first: a file laid out otherwise fails in seconds, before
# anything is built (the tidy checks need only the configured compile database).
./scripts/check-style.sh build/sanitize
if [ "${CI:-}" = true ]; then
  # What a user does without presets: the default generator, a release build,
  # warnings not fatal. Benchmarks build here too; tests build once, below.
  cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build build/plain -j "$jobs"
fi
cmake --build --preset sanitize -j "$jobs"
# Leaks are reported by AddressSanitizer; stack traces make a failure readable in CI logs.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --preset sanitize -j "$jobs"
# The lock-heavy tests (tabs, stores, channels) again under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
# The front end: the type check of every module and the unit tests (the build
# above installed its packages).
(cd ui && npm run --silent check && npm test --silent)
# The real window under WebDriver, built without sanitizers: in a sanitizer
# build the software GL driver that WebKit loads deadlocks in the sanitizer's
# regexec interceptor. The runner brings its own display, bus and key ring.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target tarnwick tarnwick_descriptor_tests
# Accept loops out of file descriptors: beyond what the sanitizers can run under.
build/dev/tests/tarnwick_descriptor_tests
tests/e2e/run.sh build/dev/src/tarnwick
# Agents' view: the official MCP SDK's clients against the harness's server,
# and our test client against a server built with the SDK.
(
  cd tests/mcp_interop
  npm ci --no-audit --no-fund --loglevel=error
  TARNWICK_HARNESS="$root/build/sanitize/src/tarnwick-harness" node --test
)
