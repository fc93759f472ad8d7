#!/usr/bin/env bash
# The Script Runner's cost per read on top of the requests themselves: 1,000
# scenario reads beside the same 1,000 requests straight through the IPC
# bridge, in the same window and run, against the program's own Modbus TCP
# server on loopback (WebKitWebDriver under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/script-runner/reads.mjs
