#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" "$@"
cd "${FEXO_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"$(nproc)"
