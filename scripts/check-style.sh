#!/usr/bin/env bash
# The style the repository declares, checked: every C++ file as .clang-format
# lays it out, and the .clang-tidy checks clean, with warnings as errors, over
# the code that knows nothing of sockets, tasks or windows (the rest pulls in
# Asio and takes minutes a file). The compile database is a configured
# build's (nothing needs to be built), without its g++ precompiled header,
# which clang cannot read; g++'s own warning options are unknown to clang.
#
#   scripts/check-style.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:?usage: $0 BUILD_DIR}"
jobs="$(nproc)"

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run -Werror "${sources[@]}"

database="$(mktemp -d)"
trap 'rm -rf "$database"' EXIT
sed -E 's/ -include [^ ]*cmake_pch\.hxx//g; s/ -Winvalid-pch//g' \
  "$build/compile_commands.json" >"$database/compile_commands.json"
mapfile -t tidy_sources < <(git ls-files 'src/util/*.cpp' 'src/log_parser/*.cpp' \
  'src/query_parser/*.cpp' 'src/query_engine/*.cpp' 'src/search/*.cpp' 'src/storage/*.cpp')
printf '%s\n' "${tidy_sources[@]}" |
  xargs -P "$jobs" -n 2 clang-tidy -p "$database" --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option
