import { create } from "zustand";
import type { CommDirection, CommLogEvent, CommLogSummaryEvent } from "../ipc/types";
import { formatClock } from "../kit/text";
import { useSettingsStore } from "./settings";

/** The entries of each direction that one log line stands for, and the time span they cover. */
export interface SkippedEntries {
  tx: number;
  rx: number;
  error: number;
  info: number;
  firstTimestampMs: number;
  lastTimestampMs: number;
}

export interface LogEntry {
  id: number;
  direction: CommDirection;
  hex: string | null;
  message: string | null;
  timestampMs: number;
  elapsedMs: number | null;
  /** Set on the line that stands for entries the page was not sent one by one. */
  skipped?: SkippedEntries;
}

/** What the shell hands the log: entries, and summaries in place of entries it was not sent. */
export type LogInput = CommLogEvent | CommLogSummaryEvent;

export const isSummary = (e: LogInput): e is CommLogSummaryEvent => "txCount" in e;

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
  appendBatch: (sessionId: string, events: LogInput[]) => void;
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

const countText = (n: number) => n.toLocaleString("ko-KR");

/** The text of the line that stands for entries not shown one by one. */
export function skippedText(s: SkippedEntries): string {
  const total = s.tx + s.rx + s.error + s.info;
  const parts = [`TX ${countText(s.tx)}`, `RX ${countText(s.rx)}`, `ERR ${countText(s.error)}`];
  if (s.info > 0) parts.push(`INF ${countText(s.info)}`);
  return (
    `표시하지 않은 로그 ${countText(total)}줄 (${parts.join(" · ")}), ` +
    `${formatClock(s.firstTimestampMs)} – ${formatClock(s.lastTimestampMs)}`
  );
}

function skippedEntry(id: number, skipped: SkippedEntries): LogEntry {
  const message = skippedText(skipped);
  return {
    id,
    direction: "info",
    hex: null,
    message,
    timestampMs: skipped.firstTimestampMs,
    elapsedMs: null,
    skipped,
  };
}

/** One summary that stands for `inputs` in their order, summaries among them included. */
export function foldInputs(sessionId: string, inputs: readonly LogInput[]): CommLogSummaryEvent {
  const out: CommLogSummaryEvent = {
    sessionId,
    txCount: 0,
    rxCount: 0,
    errorCount: 0,
    infoCount: 0,
    replyCount: 0,
    replySumMs: 0,
    minMs: null,
    maxMs: null,
    recentMs: [],
    firstTimestampMs: inputs.length > 0 ? (isSummary(inputs[0]) ? inputs[0].firstTimestampMs : inputs[0].timestampMs) : 0,
    lastTimestampMs: 0,
  };
  const reply = (ms: number) => {
    out.minMs = out.minMs === null ? ms : Math.min(out.minMs, ms);
    out.maxMs = out.maxMs === null ? ms : Math.max(out.maxMs, ms);
  };
  for (const e of inputs) {
    if (isSummary(e)) {
      out.txCount += e.txCount;
      out.rxCount += e.rxCount;
      out.errorCount += e.errorCount;
      out.infoCount += e.infoCount;
      out.replyCount += e.replyCount;
      out.replySumMs += e.replySumMs;
      if (e.minMs !== null) reply(e.minMs);
      if (e.maxMs !== null) reply(e.maxMs);
      out.recentMs.push(...e.recentMs);
      out.lastTimestampMs = e.lastTimestampMs;
    } else {
      if (e.direction === "tx") out.txCount += 1;
      else if (e.direction === "rx") out.rxCount += 1;
      else if (e.direction === "error") out.errorCount += 1;
      else out.infoCount += 1;
      if (e.direction === "rx" && e.elapsedMs != null) {
        out.replyCount += 1;
        out.replySumMs += e.elapsedMs;
        reply(e.elapsedMs);
        out.recentMs.push(e.elapsedMs);
      }
      out.lastTimestampMs = e.timestampMs;
    }
    if (out.recentMs.length > 4 * TREND_LENGTH) out.recentMs = out.recentMs.slice(-TREND_LENGTH);
  }
  if (out.recentMs.length > TREND_LENGTH) out.recentMs = out.recentMs.slice(-TREND_LENGTH);
  return out;
}

/**
 * The next state of one session's log after a batch of events arrived at `now`,
 * its entries numbered from `firstId` on. A summary counts into the
 * statistics as the entries it stands for would have, and shows as one line;
 * summaries in a row share that line.
 */
export function appendToSession(
  old: SessionLog,
  events: readonly LogInput[],
  maxLines: number,
  now: number,
  firstId: number,
): SessionLog {
  const stats: LogStats = { ...old.stats };
  let { replySum, replyCount } = old.totals;
  let txArrivals = 0;
  let rxArrivals = 0;
  let recent: number[] | null = null;
  let base = old.entries;
  const added: LogEntry[] = [];
  // Entries that the cap would drop at once are counted but never made.
  const shownFrom = Math.max(0, events.length - maxLines);
  for (let i = 0; i < events.length; i++) {
    const e = events[i];
    if (isSummary(e)) {
      stats.txCount += e.txCount;
      stats.rxCount += e.rxCount;
      stats.errorCount += e.errorCount;
      txArrivals += e.txCount;
      rxArrivals += e.rxCount;
      if (e.replyCount > 0) {
        replySum += e.replySumMs;
        replyCount += e.replyCount;
        if (e.minMs !== null) stats.minMs = stats.minMs === null ? e.minMs : Math.min(stats.minMs, e.minMs);
        if (e.maxMs !== null) stats.maxMs = stats.maxMs === null ? e.maxMs : Math.max(stats.maxMs, e.maxMs);
        recent ??= stats.recentMs.slice();
        for (const ms of e.recentMs) recent.push(ms);
        if (recent.length > 4 * TREND_LENGTH) recent = recent.slice(recent.length - TREND_LENGTH);
      }
      if (i < shownFrom) continue;
      const folded = { tx: e.txCount, rx: e.rxCount, error: e.errorCount, info: e.infoCount };
      const last: LogEntry | undefined = added.length > 0 ? added[added.length - 1] : base[base.length - 1];
      if (last?.skipped) {
        const p = last.skipped;
        const merged = skippedEntry(last.id, {
          tx: p.tx + folded.tx,
          rx: p.rx + folded.rx,
          error: p.error + folded.error,
          info: p.info + folded.info,
          firstTimestampMs: p.firstTimestampMs,
          lastTimestampMs: e.lastTimestampMs,
        });
        if (added.length > 0) added[added.length - 1] = merged;
        else {
          base = base.slice(0, base.length - 1);
          added.push(merged);
        }
      } else {
        added.push(
          skippedEntry(firstId + i, {
            ...folded,
            firstTimestampMs: e.firstTimestampMs,
            lastTimestampMs: e.lastTimestampMs,
          }),
        );
      }
      continue;
    }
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
    if (i < shownFrom) continue;
    const hex = e.hex ?? null;
    const message = e.message ?? null;
    added.push({
      id: firstId + i,
      direction: e.direction,
      hex,
      message,
      timestampMs: e.timestampMs,
      elapsedMs,
    });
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

  const total = base.length + added.length;
  let entries: LogEntry[];
  if (total <= maxLines) entries = base.concat(added);
  else if (added.length >= maxLines) entries = added.slice(added.length - maxLines);
  else entries = base.slice(total - maxLines).concat(added);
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
