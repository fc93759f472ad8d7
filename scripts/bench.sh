#!/usr/bin/env bash
# Runs every benchmark program; each prints its own figures and the ratio
# against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for bin in build/bench/bench_*; do
  echo "== $(basename "$bin")"
  timeout 300 "$bin"
done
for s in scripts/bench-*.sh; do
  echo "== $(basename "$s")"
  timeout 600 bash "$s"
done
