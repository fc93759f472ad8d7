#!/usr/bin/env bash
# Long load runs, outside `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for s in scripts/soak-*.sh; do
  echo "== $(basename "$s")"
  bash "$s"
done
