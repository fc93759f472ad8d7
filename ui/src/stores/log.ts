import { create } from "zustand";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { useSettingsStore } from "./settings";

export interface LogEntry {
  id: number;
  direction: CommDirection;
  hex: string | null;
  message: string | null;
  timestampMs: number;
  elapsedMs: number | null;
}

export interface LogStats {
  txCount: number;
  rxCount: number;
  errorCount: number;
  minMs: number | null;
  maxMs: number | null;
  avgMs: number | null;
  recentMs: number[];
  txRate: number;
  rxRate: number;
}

/**
 * Arrival times of one direction within the last second. Every entry of a
 * batch arrives at the same instant, so the times are kept as runs of
 * (time, how many): a burst of thousands of frames costs one run, and the
 * rate is the same as counting each arrival on its own. At one batch per
 * animation frame a window holds about 60 runs, so it is cheap to replace.
 */
export interface ArrivalWindow {
  times: readonly number[];
  counts: readonly number[];
  total: number;
}

/** What the statistics are computed from: the reply-time sum and count and the arrival windows. */
export interface RunningTotals {
  replySum: number;
  replyCount: number;
  tx: ArrivalWindow;
  rx: ArrivalWindow;
}

export interface SessionLog {
  entries: LogEntry[];
  stats: LogStats;
  totals: RunningTotals;
}

export type DisplayMode = "hex" | "ascii" | "mixed";
export type LogFilter = "all" | "tx" | "rx" | "error";

/**
 * The communication log of the three protocol sessions. The shell feeds it one
 * batch per session and animation frame; the cap on a session's entries is the
 * settings' `maxLogLines`, read at each batch. Nothing of it outlives the page.
 */
export interface LogStore {
  sessions: Record<string, SessionLog>;
  displayMode: DisplayMode;
  filter: LogFilter;
  autoScroll: boolean;
  /** The id of the next entry: running over all sessions, never reused, so rows keep their keys across clears. */
  nextId: number;
  appendBatch: (sessionId: string, events: CommLogEvent[]) => void;
  clear: (sessionId: string) => void;
  resetStats: (sessionId: string) => void;
  setDisplayMode: (mode: DisplayMode) => void;
  setFilter: (filter: LogFilter) => void;
  setAutoScroll: (on: boolean) => void;
}

export const RATE_WINDOW_MS = 1000;
export const TREND_LENGTH = 60;

export const emptyStats = (): LogStats => ({
  txCount: 0,
  rxCount: 0,
  errorCount: 0,
  minMs: null,
  maxMs: null,
  avgMs: null,
  recentMs: [],
  txRate: 0,
  rxRate: 0,
});

const EMPTY_WINDOW: ArrivalWindow = { times: [], counts: [], total: 0 };

export const emptyTotals = (): RunningTotals => ({ replySum: 0, replyCount: 0, tx: EMPTY_WINDOW, rx: EMPTY_WINDOW });

export const emptySession = (): SessionLog => ({ entries: [], stats: emptyStats(), totals: emptyTotals() });

/** The window after `count` arrivals at `now`: runs older than a second dropped (one exactly a second old stays). */
function arrive(w: ArrivalWindow, now: number, count: number): ArrivalWindow {
  const oldest = now - RATE_WINDOW_MS;
  let head = 0;
  let total = w.total;
  while (head < w.times.length && w.times[head] < oldest) total -= w.counts[head++];
  const times = w.times.slice(head);
  const counts = w.counts.slice(head);
  const last = times.length - 1;
  if (last >= 0 && times[last] === now) counts[last] += count;
  else {
    times.push(now);
    counts.push(count);
  }
  return { times, counts, total: total + count };
}

/**
 * The next state of one session's log after a batch of events arrived at `now`,
 * its entries numbered from `firstId` on.
 */
export function appendToSession(
  old: SessionLog,
  events: readonly CommLogEvent[],
  maxLines: number,
  now: number,
  firstId: number,
): SessionLog {
  const stats: LogStats = { ...old.stats };
  let { replySum, replyCount } = old.totals;
  let txArrivals = 0;
  let rxArrivals = 0;
  let recent: number[] | null = null;
  const added: LogEntry[] = new Array(events.length);
  for (let i = 0; i < events.length; i++) {
    const e = events[i];
    const elapsedMs = e.elapsedMs ?? null;
    switch (e.direction) {
      case "tx":
        stats.txCount += 1;
        txArrivals += 1;
        break;
      case "rx":
        stats.rxCount += 1;
        rxArrivals += 1;
        if (elapsedMs !== null) {
          replySum += elapsedMs;
          replyCount += 1;
          stats.minMs = stats.minMs === null ? elapsedMs : Math.min(stats.minMs, elapsedMs);
          stats.maxMs = stats.maxMs === null ? elapsedMs : Math.max(stats.maxMs, elapsedMs);
          recent ??= stats.recentMs.slice();
          recent.push(elapsedMs);
        }
        break;
      case "error":
        stats.errorCount += 1;
        break;
      default:
        break;
    }
    added[i] = {
      id: firstId + i,
      direction: e.direction,
      hex: e.hex ?? null,
      message: e.message ?? null,
      timestampMs: e.timestampMs,
      elapsedMs,
    };
  }
  if (replyCount > 0) stats.avgMs = replySum / replyCount;
  if (recent) stats.recentMs = recent.length > TREND_LENGTH ? recent.slice(recent.length - TREND_LENGTH) : recent;
  // All entries of a batch share one arrival time, so a rate only needs the
  // batch's count of its direction; a direction absent from it keeps its rate.
  let { tx, rx } = old.totals;
  if (txArrivals > 0) {
    tx = arrive(tx, now, txArrivals);
    stats.txRate = tx.total;
  }
  if (rxArrivals > 0) {
    rx = arrive(rx, now, rxArrivals);
    stats.rxRate = rx.total;
  }

  const total = old.entries.length + added.length;
  let entries: LogEntry[];
  if (total <= maxLines) entries = old.entries.concat(added);
  else if (added.length >= maxLines) entries = added.slice(added.length - maxLines);
  else entries = old.entries.slice(total - maxLines).concat(added);
  return { entries, stats, totals: { replySum, replyCount, tx, rx } };
}

const sessionOf = (s: LogStore, id: string): SessionLog => s.sessions[id] ?? emptySession();

export const useLogStore = create<LogStore>()((set) => ({
  sessions: {
    modbus_rtu: emptySession(),
    modbus_tcp: emptySession(),
    ls_cnet: emptySession(),
  },
  displayMode: "hex",
  filter: "all",
  autoScroll: true,
  nextId: 1,
  appendBatch: (sessionId, events) => {
    // One clock reading for the whole batch: its entries share one arrival time.
    const now = Date.now();
    // A lowered cap reaches a session's entries at its next batch, not at once.
    const maxLines = useSettingsStore.getState().maxLogLines;
    set((s) => ({
      sessions: { ...s.sessions, [sessionId]: appendToSession(sessionOf(s, sessionId), events, maxLines, now, s.nextId) },
      nextId: s.nextId + events.length,
    }));
  },
  clear: (sessionId) =>
    set((s) => ({ sessions: { ...s.sessions, [sessionId]: { ...sessionOf(s, sessionId), entries: [] } } })),
  resetStats: (sessionId) =>
    set((s) => ({
      sessions: { ...s.sessions, [sessionId]: { ...sessionOf(s, sessionId), stats: emptyStats(), totals: emptyTotals() } },
    })),
  setDisplayMode: (displayMode) => set({ displayMode }),
  setFilter: (filter) => set({ filter }),
  setAutoScroll: (autoScroll) => set({ autoScroll }),
}));
