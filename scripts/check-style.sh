#!/usr/bin/env bash
# The style the repository declares, checked: every C++ file as .clang-format
# lays it out, and the .clang-tidy checks clean, with warnings as errors, over
# the code that knows nothing of sockets, tasks or windows (headers through
# the files that include them). With --all every other C++ file too, with the
# cheap checks alone: there the path-sensitive analyzer (clang-analyzer-*)
# takes minutes a file, and even without it a file that pulls in Asio takes
# a minute on a loaded machine.
#
# The compile database is a configured build's (nothing needs to be built),
# without its g++ precompiled header, which clang cannot read; g++'s own
# warning options are unknown to clang. Files the build does not compile
# (the benchmarks, a runner of another tree) take a test runner's flags.
#
# A file found clean is remembered by the hash of its preprocessed text, its
# flags and the checks, in TARNWICK_TIDY_CACHE (default ~/.cache/tarnwick-tidy,
# shared by every checkout on the machine), so a second run checks only what
# changed.
#
#   scripts/check-style.sh BUILD_DIR [--all]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
build="${1:?usage: $0 BUILD_DIR [--all]}"
all="${2:-}"
[ -z "$all" ] || [ "$all" = --all ] || { echo "usage: $0 BUILD_DIR [--all]" >&2; exit 2; }
jobs="$(nproc)"

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${sources[@]}"

database="$(mktemp -d)"
trap 'rm -rf "$database"' EXIT
git ls-files '*.cpp' | sed "s#^#$root/#" | jq -R . | jq -s . >"$database/files.json"
# Every tracked file once, each with the flags it is built with, or else with
# those of the first test runner's file.
jq --slurpfile tracked "$database/files.json" '
  map(.command |= (gsub(" -include [^ ]*cmake_pch\\.hxx"; "") | gsub(" -Winvalid-pch"; "")))
  | map(select(.file as $f | $tracked[0] | index($f)))
  | (map(select(.file | test("/tests/test_[^/]*\\.cpp$")))[0]) as $model
  | . as $built
  | . + [$tracked[0][] | select(. as $f | $built | map(.file) | index($f) | not)
         | . as $f | $model | .file = $f | .command |= sub(" -c [^ ]*$"; " -c " + $f)
         | .output = "unused.o"]
' "$build/compile_commands.json" >"$database/compile_commands.json"

cache="${TARNWICK_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-tidy}"
mkdir -p "$cache"
find "$cache" -type f -mtime +30 -delete
export root database cache

analyzed='^src/(util|log_parser|query_parser|query_engine|search|storage)/'
export analyzed

tidy_one() {
  local file="$1" checks="" entry dir command key out
  [[ "$file" =~ $analyzed ]] || checks="-clang-analyzer-*"
  entry="$(jq -c --arg f "$root/$file" '.[] | select(.file == $f)' "$database/compile_commands.json")"
  dir="$(jq -r .directory <<<"$entry")"
  command="$(jq -r .command <<<"$entry")"
  # The text the checks read: the file after the preprocessor, in any checkout.
  key="$({
    clang-tidy --version
    cat .clang-tidy
    echo "$checks"
    echo "$command"
    (cd "$dir" && eval "$(sed -E 's/ -o [^ ]+//; s/ -M[DTF]( [^ -][^ ]*)?//g' <<<"$command") -E -P -o -") ||
      echo "unpreprocessed $RANDOM$RANDOM"
  } 2>/dev/null | sed "s#$root#@#g" | sha256sum | cut -d' ' -f1)"
  if [ -e "$cache/$key" ]; then touch "$cache/$key"; return 0; fi
  if out="$(clang-tidy -p "$database" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option ${checks:+"--checks=$checks"} "$file" 2>&1)"; then
    touch "$cache/$key"
  else
    printf '%s\n' "$out" | grep -v ' warnings\? generated\.$' >&2
    return 1
  fi
}
export -f tidy_one

git ls-files '*.cpp' | { if [ -n "$all" ]; then cat; else grep -E "$analyzed"; fi; } |
  xargs -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {}
