#!/usr/bin/env bash
# The style the repository declares, checked: every C++ file as .clang-format
# lays it out, and the .clang-tidy checks clean, with warnings as errors, over
# the code that knows nothing of sockets, tasks or windows (headers through the
# files that include them), the path-sensitive analyzer (clang-analyzer-*)
# among them. With --all every other C++ file too, with the cheap checks alone:
# there the analyzer takes minutes a file. A directory's own .clang-tidy says
# what its code does on purpose.
#
#   scripts/check-style.sh BUILD_DIR [--all | --others]
#
# With --others, the cheap checks over every other file alone (no layout).
#
# The compile database is a configured build's (nothing needs to be built),
# without its g++ precompiled header, which clang cannot read; g++'s own
# warning options are unknown to clang. Files the build does not compile
# (the benchmarks, a runner of another tree) take a test runner's flags.
#
# A file found clean is remembered by the hash of its preprocessed text, its
# flags and the checks, in TARNWICK_TIDY_CACHE (default ~/.cache/tarnwick-tidy,
# shared by every checkout on the machine), so a second run checks only what
# changed. The files changed last are checked first, and the first finding
# ends the run: a fault a change brought fails within a minute
# (TARNWICK_TIDY_EVERY_FINDING=1 checks on and reports every finding).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$PWD"
usage="usage: $0 BUILD_DIR [--all | --others]"
build="${1:?$usage}"
scope="${2:---analyzed}"
case "$scope" in
  --all | --analyzed | --others) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
jobs="$(nproc)"

if [ "$scope" != --others ]; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
  clang-format --dry-run -Werror "${sources[@]}"
fi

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
mkdir "$database/running"

cache="${TARNWICK_TIDY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-tidy}"
mkdir -p "$cache"
find "$cache" -type f -mtime +30 -delete
export root database cache

analyzed='^src/(util|log_parser|query_parser|query_engine|search|storage)/'
export analyzed

# 0 when clean, 255 (which ends xargs) on a finding or once one was found.
tidy_one() {
  local file="$1" checks="" entry dir command key out pid status
  [ ! -e "$database/found" ] || return 255
  [[ "$file" =~ $analyzed ]] || checks="-clang-analyzer-*"
  entry="$(jq -c --arg f "$root/$file" '.[] | select(.file == $f)' "$database/compile_commands.json")"
  dir="$(jq -r .directory <<<"$entry")"
  command="$(jq -r .command <<<"$entry")"
  # The text the checks read: the file after the preprocessor, in any checkout,
  # and the configuration that holds for it (a directory's .clang-tidy too).
  key="$({
    clang-tidy --version
    clang-tidy -p "$database" ${checks:+"--checks=$checks"} --dump-config "$file"
    echo "$checks"
    echo "$command"
    (cd "$dir" && eval "$(sed -E 's/ -o [^ ]+//; s/ -M[DTF]( [^ -][^ ]*)?//g' <<<"$command") -E -P -o -") ||
      echo "unpreprocessed $RANDOM$RANDOM"
  } 2>/dev/null | sed "s#$root#@#g" | sha256sum | cut -d' ' -f1)"
  if [ -e "$cache/$key" ]; then touch "$cache/$key"; return 0; fi
  out="$database/out.$BASHPID"
  clang-tidy -p "$database" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option ${checks:+"--checks=$checks"} "$file" >"$out" 2>&1 &
  pid=$!
  : >"$database/running/$pid"
  status=0
  wait "$pid" || status=$?
  rm -f "$database/running/$pid"
  if [ "$status" -eq 0 ]; then
    touch "$cache/$key"
    return 0
  fi
  if [ -n "${TARNWICK_TIDY_EVERY_FINDING:-}" ]; then
    grep -v ' warnings\? generated\.$' "$out" >&3 || true
    return 1
  fi
  # Stopped because another file had a finding: nothing to say.
  [ ! -e "$database/found" ] || return 255
  : >"$database/found"
  grep -v ' warnings\? generated\.$' "$out" >&3 || true
  echo "check-style: clang-tidy found the above in $file; the files not yet checked are left" >&3
  local running
  for running in "$database"/running/*; do
    [ -e "$running" ] && kill "${running##*/}" 2>/dev/null || true
  done
  return 255
}
export -f tidy_one

# The files changed last first: those not committed, then by their last commit.
git ls-files '*.cpp' >"$database/tracked"
in_scope() {
  case "$scope" in
    --all) cat ;;
    --analyzed) grep -E "$analyzed" || true ;;
    --others) grep -vE "$analyzed" || true ;;
  esac
}
# Findings go to the error output as they come (descriptor 3); xargs's own
# words on the stop are not worth showing.
exec 3>&2
status=0
{
  git status --porcelain -- '*.cpp' | cut -c4- | sed 's/.* -> //'
  git log --format= --name-only -- '*.cpp'
} | awk 'FNR == NR { known[$0] = 1; all[++n] = $0; next }
         NF && ($0 in known) && !seen[$0]++ { print }
         END { for (i = 1; i <= n; i++) if (!seen[all[i]]) print all[i] }' "$database/tracked" - |
  in_scope | xargs -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {} 2>"$database/xargs" || status=$?
grep -v 'exited with status 255; aborting$' "$database/xargs" >&2 || true
[ ! -e "$database/found" ] || exit 1
exit "$status"
