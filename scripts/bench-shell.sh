#!/usr/bin/env bash
# The window shell under Xvfb: start-up to the page's first paint and to its
# first live frame, and the memory once every page has been shown (medians
# and bests of interleaved starts, against a bare web view with a one-line
# page measured in the same run), with the split of the page's start-up work;
# then comm-log event delivery from four threads to a page listener.
# The first paint is the skeleton of the first view drawn from the markup;
# "live" is the frame after the live page's last change once it has come to
# rest (fonts, first data, the log's first height).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BENCH_SHELL_BIN:-build/bench-shell/ostrada-bench-shell}
if [[ ! -x $bin ]] || ! command -v xvfb-run >/dev/null; then
  echo "bench-shell: skipped (needs $bin and xvfb-run)"
  exit 0
fi
RUNS=${RUNS:-7}
EVENT_RUNS=${EVENT_RUNS:-3}
data=$(mktemp -d /tmp/ostrada-bench-shell.XXXXXX)
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME=$data

inner=$(cat <<'INNER'
set -euo pipefail
bin=$1 runs=$2 event_runs=$3
# One start first, so that every measured start finds the web engine's caches
# and the stored window state as an operator's second start does.
timeout 60 "$bin" startup "$(date +%s%N)" >/dev/null
for ((i = 0; i < runs; i++)); do
  echo "baseline $(timeout 60 "$bin" baseline "$(date +%s%N)")"
  echo "startup $(timeout 60 "$bin" startup "$(date +%s%N)")"
done
for ((i = 0; i < event_runs; i++)); do
  echo "events $(timeout 120 "$bin" events 50000 4)"
done
INNER
)
out=$(timeout 540 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$inner" _ "$bin" "$RUNS" "$EVENT_RUNS")

/usr/bin/python3 - "$out" <<'PY'
import json, statistics, sys
rows = {}
failed = []
for line in sys.argv[1].splitlines():
    kind, _, data = line.partition(" ")
    try:
        rows.setdefault(kind, []).append(json.loads(data))
    except json.JSONDecodeError:
        failed.append(kind)  # a start that timed out or died: reported, not counted
if failed:
    print(f"runs that gave no result (timed out or failed): {', '.join(failed)}")
med = lambda kind, key: statistics.median(r[key] for r in rows[kind])
best = lambda kind, key: min(r[key] for r in rows[kind])
n = len(rows["startup"])
print(f"start-up, median (best) of {n} interleaved starts:")
for kind, label in (("startup", "ostrada"), ("baseline", "bare web view, one-line page")):
    print(f"  {label:30s} first paint {med(kind, 'first_paint_ms'):5.0f} ({best(kind, 'first_paint_ms'):4.0f}) ms"
          f"   live {med(kind, 'live_ms'):5.0f} ({best(kind, 'live_ms'):4.0f}) ms"
          f"   rss {med(kind, 'rss_mb'):6.1f} MB   pss {med(kind, 'pss_mb'):6.1f} MB")
for key, label, target in (("first_paint_ms", "first paint", 1.1), ("live_ms", "first live frame", 1.5)):
    print(f"  ratio to the bare view, {label}: {med('startup', key) / med('baseline', 'first_paint_ms'):.2f} median,"
          f" {best('startup', key) / best('baseline', 'first_paint_ms'):.2f} best (target <= {target})")
print(f"  before the page's navigation starts (process, engine, web process): "
      f"{med('startup', 'navigation_ms'):.0f} ms against {med('baseline', 'navigation_ms'):.0f} ms")
cpu = lambda kind, part: statistics.median(r["cpu_ms"][part] for r in rows[kind])
print(f"  CPU time to the first live frame: web process {cpu('startup', 'web'):.0f} ms against {cpu('baseline', 'web'):.0f} ms"
      f" ({cpu('startup', 'web') / max(1, cpu('baseline', 'web')):.2f}), shell {cpu('startup', 'shell'):.0f} ms"
      f" against {cpu('baseline', 'shell'):.0f} ms")
mark = lambda key: statistics.median(r["marks"][key] for r in rows["startup"] if r["marks"].get(key) is not None)
steps = [("ostrada:evaluated", "script parsed and run"),
         ("ostrada:render", "faces and ports in, render asked for"), ("committed", "first commit (render)"),
         ("firstFrame", "first frame drawn (style, layout, paint)")]
print("  the page's start-up, ms after its navigation start (median):")
last = 0
for key, label in steps:
    t = mark(key)
    print(f"    {label:42s} {t:6.0f}  (+{t - last:4.0f})")
    last = t
live_nav = statistics.median(r["live_ms"] - r["navigation_ms"] for r in rows["startup"])
print(f"    {'settled (first live frame)':42s} {live_nav:6.0f}  (+{live_nav - last:4.0f});"
      f" {statistics.median(r['marks'].get('renders', 0) for r in rows['startup']):.0f} DOM changes after the first commit")
own = lambda kind: statistics.median(r["own_mb"] for r in rows[kind]) if all(r.get("own_mb", -1) > 0 for r in rows[kind]) else None
if own("startup") is not None:
    # Each page counted once over the program's processes: what it takes on a
    # machine where it runs alone, whatever else runs on this one (Pss, which
    # shares a library's pages with every program that maps it, does not).
    print(f"  ostrada's memory is taken with every page shown once; its processes' own pages {own('startup'):.0f} MB"
          f" (target <= 200 MB; the bare view {own('baseline'):.0f} MB); pss on this machine now {med('startup', 'pss_mb'):.0f} MB")
else:
    print(f"  ostrada's memory is taken with every page shown once; pss {med('startup', 'pss_mb'):.0f} MB (target <= 200 MB;"
          f" no page-frame figure (it needs the right to read page frames), so shared pages are split with whatever else runs)")
print(f"  processes (last run): {rows['startup'][-1]['processes']}")
ev = rows.get("events")
if not ev:
    sys.exit(0)
rate = statistics.median(r["events_per_s"] for r in ev)
print(f"comm-log delivery, {ev[0]['events']} events from {ev[0]['threads']} threads, median of {len(ev)}:")
print(f"  {rate:,.0f} events/s to the page listener ({rate / 20000:.1f} x the 20,000/s target),"
      f" longest gap between the page's 10 ms timer ticks {statistics.median(r['page_max_gap_ms'] for r in ev):.0f} ms")
print(f"  of them one by one: {statistics.median(r['single'] for r in ev):,.0f};"
      f" the rest reached it folded into summaries with their counts")
PY
