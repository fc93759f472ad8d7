#!/usr/bin/env bash
# Opens the program's window; without a display says so in one line.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/ostrada ]]; then
  echo "ostrada: build/ostrada is not built (the window needs WebKitGTK); run 'make build' first." >&2
  exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "ostrada: no display here (DISPLAY is not set); run it from a desktop session or under xvfb-run." >&2
  exit 1
fi
exec build/ostrada "$@"
