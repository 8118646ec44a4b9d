#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (on a virtual display when there is none).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
exe="${FEXO_BUILD_DIR:-$root/build}/tovFeXo"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting tovFeXo on a virtual display (Xvfb)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
