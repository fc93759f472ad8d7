#!/usr/bin/env bash
# A fast peer against the window: 64 closed-loop Modbus TCP clients for 20 s
# against the page's server session, and the same load against the test
# driver with `cat` reading its output, interleaved in one run. Prints the
# server's rate with the window against the driver's, what the program and
# its web process grew by during the load, how long after the load the
# page's counts matched the peers', and how long clicks took meanwhile.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench-shell/ostrada-bench-flood
flood=build/peers/peer_modbus_tcp_flood
driver=build/ostrada-driver
if [[ ! -x $bin || ! -x $flood || ! -x $driver ]] || ! command -v xvfb-run >/dev/null; then
  echo "bench-flood: skipped (needs $bin, $flood, $driver and xvfb-run)"
  exit 0
fi
RUNS=${RUNS:-2} CLIENTS=${CLIENTS:-64} SECONDS_=${LOAD_SECONDS:-20}
data=$(mktemp -d /tmp/ostrada-bench-flood.XXXXXX)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data

inner=$(cat <<'INNER'
set -euo pipefail
bin=$1 flood=$2 driver=$3 runs=$4 clients=$5 secs=$6
for ((i = 0; i < runs; i++)); do
  echo "driver $(timeout 120 "$bin" driver "$driver" "$flood" "$clients" "$secs")"
  echo "window $(timeout 120 "$bin" window "$flood" "$clients" "$secs")"
done
INNER
)
out=$(timeout 540 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$inner" _ "$bin" "$flood" "$driver" "$RUNS" "$CLIENTS" "$SECONDS_")

/usr/bin/python3 - "$out" "$CLIENTS" "$SECONDS_" <<'PY'
import json, statistics, sys
rows = {}
for line in sys.argv[1].splitlines():
    kind, _, data = line.partition(" ")
    rows.setdefault(kind, []).append(json.loads(data))
med = lambda kind, f: statistics.median(f(r) for r in rows[kind])
rate = lambda r: r["flood"]["perSecond"]
w, d = med("window", rate), med("driver", rate)
print(f"{sys.argv[2]} closed-loop Modbus TCP clients for {sys.argv[3]} s, median of {len(rows['window'])} interleaved runs:")
print(f"  server rate with the window {w:,.0f} req/s, with the driver read by cat {d:,.0f} req/s:"
      f" ratio {w / d:.2f} (target >= 0.8)")
print(f"  growth during the load: web process {med('window', lambda r: r['webRssPeakMb'] - r['webRssStartMb']):.0f} MB"
      f" (target <= 150), program {med('window', lambda r: r['shellRssPeakMb'] - r['shellRssStartMb']):.0f} MB (target <= 100);"
      f" at the start {med('window', lambda r: r['webRssStartMb']):.0f} and {med('window', lambda r: r['shellRssStartMb']):.0f} MB")
for r in rows["window"]:
    print(f"  run: {r['flood']['requests']:,} requests, {r['flood']['failures']} failed; page TX {r['tx']:,} RX {r['rx']:,}"
          f" {'exact' if r['caughtUp'] else 'NOT exact'} {r['catchUpMs'] / 1000:.2f} s after the load (target <= 3);"
          f" {r['clicks']} clicks drawn in {r['clickMedianMs']:.0f} ms median, {r['clickMaxMs']:.0f} ms at most; log {r['logCount']}")
    slowest = max(r["phases"], key=sum) if r["phases"] else None
    if slowest: print(f"    slowest click: timer {slowest[0]} ms, click {slowest[1]} ms, frame {slowest[2]} ms, view {slowest[3]} ms")
PY
