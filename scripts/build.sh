#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in FEXO_BUILD_DIR), after installing what is missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
build="${FEXO_BUILD_DIR:-$root/build}"
source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${FEXO_BUILD_TYPE:-RelWithDebInfo}" \
  "${compiler_cache[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
