#!/usr/bin/env bash
# The request panel's repeat timer and the Watch at 50 ms in the real window
# against the pymodbus server: achieved rates beside the ideal ones, requests
# in flight, and the frame times with both running; then the round trip of one
# request as the page sees it, with and without the log drawing; then what a
# key costs in the serial port field beside a plain input.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/workbench/rates.mjs
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/workbench/round-trip.mjs
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/workbench/keys.mjs
