#!/usr/bin/env bash
# Builds the Debian package tovfexo_<version>_amd64.deb into build/ (or FEXO_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FEXO_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build"
cpack -G DEB
ls "$build"/tovfexo_*_amd64.deb
