#!/usr/bin/env bash
# The window shell under Xvfb: start-up to the page's first paint and the
# memory once every page has been shown (medians of several runs, against a bare web view
# with a one-line page measured in the same run), and comm-log event delivery
# from four threads to a page listener. Start-up is measured twice: warm, with
# the picture of the first view that an earlier start stored (what every start
# but the first after a change of settings or version shows), and cold,
# without it; "live" is the first frame of the live page.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench-shell/ostrada-bench-shell
if [[ ! -x $bin ]] || ! command -v xvfb-run >/dev/null; then
  echo "bench-shell: skipped (needs $bin and xvfb-run)"
  exit 0
fi
RUNS=${RUNS:-5}
data=$(mktemp -d /tmp/ostrada-bench-shell.XXXXXX)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data

inner=$(cat <<'INNER'
set -euo pipefail
bin=$1 runs=$2
timeout 60 "$bin" prime "$(date +%s%N)" >/dev/null
for ((i = 0; i < runs; i++)); do
  echo "baseline $(timeout 60 "$bin" baseline "$(date +%s%N)")"
  echo "warm $(timeout 60 "$bin" warm "$(date +%s%N)")"
  echo "startup $(timeout 60 "$bin" startup "$(date +%s%N)")"
done
for ((i = 0; i < 3; i++)); do
  echo "events $(timeout 120 "$bin" events 50000 4)"
done
INNER
)
out=$(timeout 540 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$inner" _ "$bin" "$RUNS")

/usr/bin/python3 - "$out" <<'PY'
import json, statistics, sys
rows = {}
for line in sys.argv[1].splitlines():
    kind, _, data = line.partition(" ")
    rows.setdefault(kind, []).append(json.loads(data))
med = lambda kind, key: statistics.median(r[key] for r in rows[kind])
print(f"start-up to first paint, median of {len(rows['startup'])} runs:")
for kind, label in (("warm", "ostrada, warm"), ("startup", "ostrada, cold (no picture)"), ("baseline", "bare web view, one-line page")):
    print(f"  {label:30s} {med(kind, 'first_paint_ms'):7.0f} ms   live {med(kind, 'live_ms'):5.0f} ms"
          f"   rss {med(kind, 'rss_mb'):6.1f} MB   pss {med(kind, 'pss_mb'):6.1f} MB")
base = med('baseline', 'first_paint_ms')
print(f"  ratio ostrada / bare web view: first paint {med('warm', 'first_paint_ms') / base:.2f} warm (target <= 1.15),"
      f" {med('startup', 'first_paint_ms') / base:.2f} cold; first live frame {med('warm', 'live_ms') / base:.2f} warm,"
      f" {med('startup', 'live_ms') / base:.2f} cold;"
      f" rss {med('startup', 'rss_mb') / med('baseline', 'rss_mb'):.2f}"
      f", pss {med('startup', 'pss_mb') / med('baseline', 'pss_mb'):.2f}")
print(f"  of which before the page's navigation starts (process start, engine, web process): "
      f"{med('startup', 'navigation_ms'):.0f} ms against {med('baseline', 'navigation_ms'):.0f} ms;"
      f" from there to the first paint {med('warm', 'first_paint_ms') - med('warm', 'navigation_ms'):.0f} ms warm,"
      f" {med('startup', 'first_paint_ms') - med('startup', 'navigation_ms'):.0f} ms cold,"
      f" against {med('baseline', 'first_paint_ms') - med('baseline', 'navigation_ms'):.0f} ms")
cpu = lambda kind, part: statistics.median(r["cpu_ms"][part] for r in rows[kind])
print(f"  CPU time to the first paint (not inflated by other programs): web process {cpu('startup', 'web'):.0f} ms"
      f" against {cpu('baseline', 'web'):.0f} ms ({cpu('startup', 'web') / max(1, cpu('baseline', 'web')):.2f}),"
      f" shell {cpu('startup', 'shell'):.0f} ms against {cpu('baseline', 'shell'):.0f} ms")
print(f"  ostrada's memory is taken with every page shown once; pss {med('startup', 'pss_mb'):.0f} MB (target <= 200 MB)")
print(f"  processes (last run): {rows['startup'][-1]['processes']}")
ev = rows["events"]
rate = statistics.median(r["events_per_s"] for r in ev)
print(f"comm-log delivery, {ev[0]['events']} events from {ev[0]['threads']} threads, median of {len(ev)}:")
print(f"  {rate:,.0f} events/s to the page listener ({rate / 20000:.1f} x the 20,000/s target),"
      f" longest gap between the page's 10 ms timer ticks {statistics.median(r['page_max_gap_ms'] for r in ev):.0f} ms")
PY
