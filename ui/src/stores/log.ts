import { create } from "zustand";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { MIN_LOG_LINES } from "./settings";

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

export interface SessionLog {
  entries: LogEntry[];
  stats: LogStats;
}

export type DisplayMode = "hex" | "ascii" | "mixed";
export type LogFilter = "all" | "tx" | "rx" | "error";

/**
 * The communication log of the three protocol sessions. The shell feeds it one
 * batch per session and animation frame; the Settings page drives its cap and
 * auto-scroll. Nothing of it outlives the page.
 */
export interface LogStore {
  sessions: Record<string, SessionLog>;
  displayMode: DisplayMode;
  filter: LogFilter;
  autoScroll: boolean;
  maxLines: number;
  appendBatch: (sessionId: string, events: CommLogEvent[]) => void;
  clear: (sessionId: string) => void;
  resetStats: (sessionId: string) => void;
  setDisplayMode: (mode: DisplayMode) => void;
  setFilter: (filter: LogFilter) => void;
  setAutoScroll: (on: boolean) => void;
  setMaxLines: (n: number) => void;
}

export const DEFAULT_MAX_LINES = 10000;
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

const emptySession = (): SessionLog => ({ entries: [], stats: emptyStats() });

/**
 * Arrival times of one direction within the last second. Every entry of a
 * batch arrives at the same instant, so the times are kept as runs of
 * (time, how many): a burst of thousands of frames costs one run, and the
 * rate is the same as counting each arrival on its own.
 */
class ArrivalWindow {
  private times: number[] = [];
  private counts: number[] = [];
  private head = 0;
  private total = 0;

  /** Adds one arrival at `now`, drops those older than the window and gives how many remain. */
  arrive(now: number): number {
    const last = this.times.length - 1;
    if (last >= this.head && this.times[last] === now) this.counts[last] += 1;
    else {
      this.times.push(now);
      this.counts.push(1);
    }
    this.total += 1;
    const oldest = now - RATE_WINDOW_MS;
    while (this.head < this.times.length && this.times[this.head] < oldest) {
      this.total -= this.counts[this.head];
      this.head += 1;
    }
    // Spent runs are cut away now and then instead of on every call.
    if (this.head > 64 && this.head * 2 > this.times.length) {
      this.times = this.times.slice(this.head);
      this.counts = this.counts.slice(this.head);
      this.head = 0;
    }
    return this.total;
  }
}

// What the statistics need beside the store: the reply-time sum and count and
// the arrival windows, per session, made on first use and reset by resetStats.
interface Accumulator {
  sum: number;
  count: number;
  tx: ArrivalWindow;
  rx: ArrivalWindow;
}

const accumulators = new Map<string, Accumulator>();

function accumulatorOf(sessionId: string): Accumulator {
  let acc = accumulators.get(sessionId);
  if (!acc) {
    acc = { sum: 0, count: 0, tx: new ArrivalWindow(), rx: new ArrivalWindow() };
    accumulators.set(sessionId, acc);
  }
  return acc;
}

// Running over all sessions and never reused, so rows keep their keys across clears.
let nextId = 1;

/** The next state of one session's log after a batch of events arrived at `now`. */
export function appendToSession(
  sessionId: string,
  old: SessionLog,
  events: readonly CommLogEvent[],
  maxLines: number,
  now: number,
): SessionLog {
  const acc = accumulatorOf(sessionId);
  const stats: LogStats = { ...old.stats };
  let recent: number[] | null = null;
  const added: LogEntry[] = new Array(events.length);
  for (let i = 0; i < events.length; i++) {
    const e = events[i];
    const elapsedMs = e.elapsedMs ?? null;
    switch (e.direction) {
      case "tx":
        stats.txCount += 1;
        stats.txRate = acc.tx.arrive(now);
        break;
      case "rx":
        stats.rxCount += 1;
        stats.rxRate = acc.rx.arrive(now);
        if (elapsedMs !== null) {
          acc.sum += elapsedMs;
          acc.count += 1;
          stats.avgMs = acc.sum / acc.count;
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
      id: nextId++,
      direction: e.direction,
      hex: e.hex ?? null,
      message: e.message ?? null,
      timestampMs: e.timestampMs,
      elapsedMs,
    };
  }
  if (recent) stats.recentMs = recent.length > TREND_LENGTH ? recent.slice(recent.length - TREND_LENGTH) : recent;

  const total = old.entries.length + added.length;
  let entries: LogEntry[];
  if (total <= maxLines) entries = old.entries.concat(added);
  else if (added.length >= maxLines) entries = added.slice(added.length - maxLines);
  else entries = old.entries.slice(total - maxLines).concat(added);
  return { entries, stats };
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
  maxLines: DEFAULT_MAX_LINES,
  appendBatch: (sessionId, events) => {
    // One clock reading for the whole batch: its entries share one arrival time.
    const now = Date.now();
    set((s) => ({
      sessions: { ...s.sessions, [sessionId]: appendToSession(sessionId, sessionOf(s, sessionId), events, s.maxLines, now) },
    }));
  },
  clear: (sessionId) =>
    set((s) => ({ sessions: { ...s.sessions, [sessionId]: { ...sessionOf(s, sessionId), entries: [] } } })),
  resetStats: (sessionId) => {
    accumulators.delete(sessionId);
    set((s) => ({ sessions: { ...s.sessions, [sessionId]: { ...sessionOf(s, sessionId), stats: emptyStats() } } }));
  },
  setDisplayMode: (displayMode) => set({ displayMode }),
  setFilter: (filter) => set({ filter }),
  setAutoScroll: (autoScroll) => set({ autoScroll }),
  // Applied to a session's entries at its next batch, not at once.
  setMaxLines: (n) => set({ maxLines: Math.max(MIN_LOG_LINES, n) }),
}));
