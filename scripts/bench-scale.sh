#!/usr/bin/env bash
# The window at scale and at rest: the log at its bound (bytes per stored line,
# its first and newest lines reached) and a connected idle session (CPU and
# wakeups per process, beside the same session with another page shown).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/scale/log.mjs
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/idle/idle.mjs
