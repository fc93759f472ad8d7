import { RotateCcw } from "lucide-react";
import { memo, useEffect, useReducer, type CSSProperties } from "react";
import { IconButton, joinClasses, Panel } from "../kit";
import { useDecorationValue } from "../kit/painter";
import { formatMs } from "../kit/text";
import { RATE_WINDOW_MS, emptyStats, useLogStore, type ArrivalWindow } from "../stores/log";
import { Sparkline } from "./Sparkline";

// The monospace faces advance 0.6 em a character; a little more leaves room
// for the fallback faces' rounding.
const MONO_ADVANCE_EM = 0.62;

function Tile({ label, value, large, colour }: { label: string; value: string; large?: boolean; colour?: string }) {
  // The whole value, always: the type gets smaller as the text gets longer
  // than the tile's width (its own container, whatever the window's size).
  const size = large ? 17 : 12;
  const fit = { "--tile-chars": value.length, fontSize: `min(${size}px, calc(100cqw / (var(--tile-chars) * ${MONO_ADVANCE_EM})))` };
  return (
    <div className="flex min-w-0 flex-col gap-0.5 rounded-md bg-surface-2 px-2.5 py-2 [container-type:inline-size]">
      <span className="text-[10px] font-semibold tracking-wide text-fg-faint">{label}</span>
      <span
        data-selectable
        data-tile={label}
        className={joinClasses(
          "overflow-hidden font-mono leading-[1.5] whitespace-nowrap",
          large ? "h-[25.5px] font-semibold" : "h-[18px] text-fg-secondary",
          colour,
        )}
        style={fit as CSSProperties}
      >
        {value}
      </span>
    </div>
  );
}

/** Arrivals within the last second as of `now` (one exactly a second old still counts), and when the oldest of them leaves. */
export function rateAt(w: ArrivalWindow, now: number): { rate: number; leavesAt: number | null } {
  let total = w.total;
  let i = 0;
  for (; i < w.times.length && w.times[i] < now - RATE_WINDOW_MS; i++) total -= w.counts[i];
  return { rate: total, leavesAt: i < w.times.length ? w.times[i] + RATE_WINDOW_MS + 1 : null };
}

/**
 * The rates as of now. The store counts a direction's window again only when
 * an entry of that direction arrives; here the arrivals older than a second
 * leave it as time passes, so a rate reads 0 once a second has passed
 * without traffic.
 */
function useRates(sessionId: string, stats: unknown) {
  const [, again] = useReducer((n: number) => n + 1, 0);
  const totals = useLogStore.getState().sessions[sessionId]?.totals;
  const now = Date.now();
  const tx = totals ? rateAt(totals.tx, now) : { rate: 0, leavesAt: null };
  const rx = totals ? rateAt(totals.rx, now) : { rate: 0, leavesAt: null };
  const next = Math.min(tx.leavesAt ?? Infinity, rx.leavesAt ?? Infinity);
  useEffect(() => {
    if (next === Infinity) return undefined;
    const timer = setTimeout(again, Math.max(0, next - Date.now()));
    return () => clearTimeout(timer);
  }, [next, stats]);
  return { tx: tx.rate, rx: rx.rate };
}

const STATIC_EMPTY = emptyStats();

const ResetButton = memo(function ResetButton({ sessionId }: { sessionId: string }) {
  return (
    <IconButton label="통계 초기화" size="sm" onClick={() => useLogStore.getState().resetStats(sessionId)}>
      <RotateCcw size={14} />
    </IconButton>
  );
});

export function StatsPanel({ sessionId, className }: { sessionId: string; className?: string }) {
  // Shown on a frame of its own, so a batch of log rows and these tiles are
  // not painted as one rectangle across the window.
  const stats = useDecorationValue(
    useLogStore.subscribe,
    () => useLogStore.getState().sessions[sessionId]?.stats ?? STATIC_EMPTY,
    sessionId,
  );
  const rates = useRates(sessionId, stats);
  return (
    <Panel
      className={className}
      title="통계"
      actions={<ResetButton sessionId={sessionId} />}
      bodyClassName="flex flex-col gap-2"
    >
      <div className="grid grid-cols-3 gap-2" data-testid="stats-counts">
        <Tile label="TX" value={String(stats.txCount)} large colour="text-log-tx" />
        <Tile label="RX" value={String(stats.rxCount)} large colour="text-log-rx" />
        <Tile label="ERR" value={String(stats.errorCount)} large colour="text-log-err" />
      </div>
      <div className="grid grid-cols-3 gap-2">
        <Tile label="MIN" value={formatMs(stats.minMs)} />
        <Tile label="AVG" value={formatMs(stats.avgMs)} large colour="text-primary" />
        <Tile label="MAX" value={formatMs(stats.maxMs)} />
      </div>
      <div className="grid grid-cols-2 gap-2">
        <Tile label="TX RATE" value={`${rates.tx}/s`} />
        <Tile label="RX RATE" value={`${rates.rx}/s`} />
      </div>
      <div className="flex flex-col gap-1.5 rounded-md border border-border-default px-2.5 py-2">
        <div className="flex items-center justify-between text-[10px] font-semibold text-fg-faint">
          <span>응답시간 추이</span>
          <span className="font-mono font-normal">최근 {stats.recentMs.length}</span>
        </div>
        <Sparkline values={stats.recentMs} />
      </div>
    </Panel>
  );
}
