#!/usr/bin/env bash
# The window at scale and at rest: the log at its bound (bytes per stored line,
# its first and newest lines reached), a connected idle session (CPU and
# wakeups per process, beside the same session with another page shown), the
# symbol lists at 20 / 5,000 / 50,000 symbols, and the Script Runner's
# validation of 10,000 steps against the yaml reader itself; each figure beside
# its reference of the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/scale/log.mjs
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/idle/idle.mjs
echo "-- symbol lists"
OSTRADA_BINARY="$PWD/build/ostrada" timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/scale/symbols.mjs
echo "-- scenario validation"
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/scale/scenario.mjs
