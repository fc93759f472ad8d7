#!/usr/bin/env bash
# The communication log under load: the cost of one appendBatch at 100 and at
# 10,000 lines (Vitest bench in node), then frame times and memory of the real
# window under 2,000 comm-log events a second (WebKitWebDriver under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "-- appendBatch, 100 vs 10,000 lines"
(cd ui && npx vitest bench --run src/stores/log.bench.ts 2>&1 | grep -v '^\s*$')

if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- frame times: skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
echo "-- frame times and memory in the real window"
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/ui-log/frames.mjs
