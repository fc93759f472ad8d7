#!/usr/bin/env bash
# Starts the program; without a display says so in one line.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -x build/ostrada ]]; then
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "ostrada: no display here (DISPLAY is not set); start it from a desktop session or under xvfb-run." >&2
    exit 1
  fi
  exec build/ostrada "$@"
fi
echo "ostrada-driver: one JSON command per line on stdin, e.g. {\"id\":1,\"cmd\":\"list_serial_ports\"}" >&2
exec build/ostrada-driver "$@"
