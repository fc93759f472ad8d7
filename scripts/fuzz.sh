#!/usr/bin/env bash
# Builds the libFuzzer targets with clang + ASan/UBSan and runs each for
# FUZZ_SECONDS (default 60). Not part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOSTRADA_FUZZ=ON -DOSTRADA_ASAN=ON -DOSTRADA_SHELL=OFF -DOSTRADA_TESTS=OFF -DOSTRADA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}"
only=${1:-}
for bin in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$bin")
  [[ -n $only && $name != *"$only"* ]] && continue
  corpus=fuzz/corpus-${name#fuzz_}
  mkdir -p "$corpus"
  seeds=fuzz/seeds/${name#fuzz_}
  echo "== $name (${SECONDS_EACH}s)"
  args=("$corpus")
  [[ -d $seeds ]] && args+=("$seeds")
  "$bin" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "${args[@]}" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|crash|Done' || true
done
