#!/usr/bin/env bash
# The symbol editor at 50 and 5,000 rows in the real window (WebKitWebDriver
# under Xvfb): opening the symbols tab, a keystroke and a scroll, with ratios;
# before that the CSV import's parse at the same two sizes (Vitest bench in node).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "-- symbol CSV import, 50 vs 5,000 rows"
(cd ui && npx vitest bench --run src/presets/symbolCsv.bench.ts 2>&1 | grep -v '^\s*$')
if [[ ! -x build/ostrada ]] || ! command -v xvfb-run >/dev/null || ! command -v WebKitWebDriver >/dev/null; then
  echo "-- symbol editor: skipped (needs build/ostrada, xvfb-run and WebKitWebDriver)"
  exit 0
fi
echo "-- symbol editor in the real window"
OSTRADA_BINARY="$PWD/build/ostrada" timeout 300 xvfb-run -a -s "-screen 0 1920x1080x24" node bench/presets/symbols.mjs
