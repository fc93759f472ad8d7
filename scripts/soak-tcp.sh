#!/usr/bin/env bash
# The simulators under load at full size: 64 Modbus TCP clients with 2,000
# requests each, and 500 open/close cycles of each simulator kind, checked
# for lost or mismatched replies and for leaked descriptors and threads.
set -euo pipefail
cd "$(dirname "$0")/.."
OSTRADA_SOAK=1 timeout 900 build/tests/test_sim_reliability
