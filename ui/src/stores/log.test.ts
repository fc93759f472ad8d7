import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { appendToSession, emptySession, foldInputs, useLogStore, type LogInput } from "./log";
import { filterEntries } from "../log/LogRow";
import { DEFAULT_SETTINGS, useSettingsStore } from "./settings";

const T0 = 1_750_000_000_000;

const ev = (direction: CommDirection, elapsedMs: number | null = null, extra: Partial<CommLogEvent> = {}): CommLogEvent => ({
  sessionId: "modbus_tcp",
  direction,
  hex: direction === "tx" || direction === "rx" ? "0103" : null,
  message: direction === "error" || direction === "info" ? "메시지" : null,
  timestampMs: T0,
  elapsedMs,
  ...extra,
});

const log = () => useLogStore.getState();
const setCap = (n: number) => useSettingsStore.getState().setMaxLogLines(n);

describe("appendBatch", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
    // The store holds all of its state, so putting back its first state is a fresh start.
    useLogStore.setState(useLogStore.getInitialState(), true);
    useSettingsStore.setState(DEFAULT_SETTINGS);
  });
  afterEach(() => vi.useRealTimers());

  it("counts tx, rx and errors, never info, and takes reply times only from rx entries that carry one", () => {
    log().appendBatch("modbus_tcp", [
      ev("tx"),
      ev("rx", 12),
      ev("info"),
      ev("tx"),
      ev("rx"), // a slave's received frame: counted, but no reply time
      ev("error"),
      ev("rx", 4),
      ev("tx", 99), // a reply time on anything but rx is not a reply time
    ]);
    const { stats, entries } = log().sessions.modbus_tcp;
    expect(stats).toMatchObject({ txCount: 3, rxCount: 3, errorCount: 1, minMs: 4, maxMs: 12, avgMs: 8 });
    expect(stats.recentMs).toEqual([12, 4]);
    expect(entries.map((e) => e.direction)).toEqual(["tx", "rx", "info", "tx", "rx", "error", "rx", "tx"]);
    expect(entries[2]).toMatchObject({ hex: null, message: "메시지", elapsedMs: null, timestampMs: T0 });
  });

  it("keeps min, average and max over every reply since the reset and the trend over the last 60", () => {
    const times = Array.from({ length: 75 }, (_, i) => i + 1);
    log().appendBatch("modbus_rtu", times.slice(0, 40).map((t) => ev("rx", t)));
    log().appendBatch("modbus_rtu", times.slice(40).map((t) => ev("rx", t)));
    const { stats } = log().sessions.modbus_rtu;
    expect(stats.minMs).toBe(1);
    expect(stats.maxMs).toBe(75);
    expect(stats.avgMs).toBe(38);
    expect(stats.recentMs).toEqual(times.slice(15));

    log().resetStats("modbus_rtu");
    log().appendBatch("modbus_rtu", [ev("rx", 500)]);
    expect(log().sessions.modbus_rtu.stats).toMatchObject({ rxCount: 1, minMs: 500, maxMs: 500, avgMs: 500, recentMs: [500] });
  });

  it("counts the rate over the last 1000 ms, a time exactly 1000 ms old still inside", () => {
    const stats = () => log().sessions.modbus_tcp.stats;
    log().appendBatch("modbus_tcp", [ev("tx"), ev("tx"), ev("rx")]);
    expect(stats()).toMatchObject({ txRate: 2, rxRate: 1 });

    vi.setSystemTime(T0 + 400);
    log().appendBatch("modbus_tcp", [ev("tx")]);
    expect(stats()).toMatchObject({ txRate: 3, rxRate: 1 });

    vi.setSystemTime(T0 + 1000);
    log().appendBatch("modbus_tcp", [ev("tx")]);
    expect(stats().txRate).toBe(4);

    vi.setSystemTime(T0 + 1001);
    log().appendBatch("modbus_tcp", [ev("tx")]);
    expect(stats().txRate).toBe(3); // the two of T0 have left the window

    // Traffic stops: a rate is only recomputed by an entry of its own direction.
    vi.setSystemTime(T0 + 60_000);
    log().appendBatch("modbus_tcp", [ev("info"), ev("error")]);
    expect(stats()).toMatchObject({ txRate: 3, rxRate: 1 });
    log().appendBatch("modbus_tcp", [ev("rx")]);
    expect(stats()).toMatchObject({ txRate: 3, rxRate: 1 });

    log().resetStats("modbus_tcp");
    expect(stats()).toMatchObject({ txRate: 0, rxRate: 0, txCount: 0 });
    log().appendBatch("modbus_tcp", [ev("tx")]);
    expect(stats().txRate).toBe(1);
  });

  it("stays exact over thousands of batches arriving a few ms apart", () => {
    const arrivals: number[] = [];
    let t = T0;
    for (let i = 0; i < 3000; i++) {
      t += (i * 7) % 13;
      vi.setSystemTime(t);
      const n = (i % 3) + 1;
      for (let k = 0; k < n; k++) arrivals.push(t);
      log().appendBatch("ls_cnet", Array.from({ length: n }, () => ev("tx")));
      if (i % 250 === 0) expect(log().sessions.ls_cnet.stats.txRate).toBe(arrivals.filter((a) => a >= t - 1000).length);
    }
  });

  it("cuts to the cap at the next batch, oldest first, and never reuses an id", () => {
    setCap(5);
    expect(useSettingsStore.getState().maxLogLines).toBe(100);
    log().appendBatch("modbus_rtu", Array.from({ length: 150 }, (_, i) => ev("tx", null, { hex: i.toString(16) })));
    let entries = log().sessions.modbus_rtu.entries;
    expect(entries).toHaveLength(100);
    expect(entries[0].hex).toBe((50).toString(16));
    expect(entries[0].id).toBe(51);
    expect(entries[99].id).toBe(150);

    setCap(10000);
    log().appendBatch("modbus_tcp", [ev("rx")]);
    expect(log().sessions.modbus_tcp.entries[0].id).toBe(151);

    // Lowering the cap leaves a longer list alone until its session's next batch.
    log().appendBatch("modbus_rtu", Array.from({ length: 100 }, () => ev("rx")));
    expect(log().sessions.modbus_rtu.entries).toHaveLength(200);
    setCap(120);
    expect(log().sessions.modbus_rtu.entries).toHaveLength(200);
    const before = log().sessions.modbus_rtu.entries;
    log().appendBatch("modbus_rtu", [ev("error")]);
    entries = log().sessions.modbus_rtu.entries;
    expect(entries).toHaveLength(120);
    expect(entries[119].direction).toBe("error");
    expect(entries[0].id).toBe(before[81].id);
    expect(before).toHaveLength(200); // the old list was not changed in place

    // A batch larger than the cap keeps its own last entries.
    log().appendBatch("modbus_rtu", Array.from({ length: 300 }, () => ev("tx")));
    entries = log().sessions.modbus_rtu.entries;
    expect(entries).toHaveLength(120);
    expect(entries[119].id - entries[0].id).toBe(119);

    log().clear("modbus_rtu");
    expect(log().sessions.modbus_rtu.entries).toEqual([]);
    expect(log().sessions.modbus_rtu.stats.txCount).toBe(450); // clearing keeps the statistics
    log().appendBatch("modbus_rtu", [ev("tx")]);
    expect(log().sessions.modbus_rtu.entries[0].id).toBe(entries[119].id + 1);
  });

  it("replaces only the session it touched", () => {
    const before = log().sessions;
    log().appendBatch("modbus_tcp", [ev("tx")]);
    const after = log().sessions;
    expect(after.modbus_rtu).toBe(before.modbus_rtu);
    expect(after.ls_cnet).toBe(before.ls_cnet);
    expect(after.modbus_tcp).not.toBe(before.modbus_tcp);
    const stats = after.modbus_tcp.stats;
    log().appendBatch("modbus_tcp", [ev("rx", 3)]);
    expect(stats.recentMs).toEqual([]); // lists are replaced, not changed in place
  });
});

describe("a summary in place of entries", () => {
  // A session's traffic as a master sees it: requests, replies with times, a
  // few failures and retry notices, over a few hundred milliseconds.
  const traffic: CommLogEvent[] = Array.from({ length: 500 }, (_, i) => {
    const direction: CommDirection = i % 50 === 49 ? "error" : i % 50 === 48 ? "info" : i % 2 ? "rx" : "tx";
    return ev(direction, direction === "rx" ? 0.5 + ((i * 7) % 23) / 4 : null, { timestampMs: T0 + i });
  });
  const apply = (batches: LogInput[][], maxLines = 10_000) =>
    batches.reduce((s, b, i) => appendToSession(s, b, maxLines, T0 + 10 * i, 1 + i * 1000), emptySession());

  it("counts into the statistics exactly as the entries it stands for", () => {
    const raw = apply([traffic.slice(0, 100), traffic.slice(100, 300), traffic.slice(300)]);
    // The back end folds what the page could not take in time; the page folds again when hidden.
    const cases: [string, LogInput[][]][] = [
      ["one summary", [traffic.slice(0, 100), [foldInputs("modbus_tcp", traffic.slice(100, 300))], traffic.slice(300)]],
      ["summary of summaries", [traffic.slice(0, 100), [foldInputs("modbus_tcp", [foldInputs("modbus_tcp", traffic.slice(100, 200)), ...traffic.slice(200, 300)])], traffic.slice(300)]],
      ["all of it folded", [[foldInputs("modbus_tcp", traffic.slice(0, 100))], [foldInputs("modbus_tcp", traffic.slice(100, 300))], [foldInputs("modbus_tcp", traffic.slice(300))]]],
    ];
    for (const [what, batches] of cases) {
      const folded = apply(batches);
      expect(folded.stats, what).toEqual(raw.stats);
      expect(folded.totals.replyCount, what).toBe(raw.totals.replyCount);
      expect(folded.totals.replySum, what).toBeCloseTo(raw.totals.replySum, 9);
    }
  });

  it("shows one line saying how many entries it does not show, under every filter", () => {
    const s = apply([traffic.slice(0, 3), [foldInputs("modbus_tcp", traffic.slice(3, 253))], [foldInputs("modbus_tcp", traffic.slice(253, 400))], traffic.slice(400, 402)]);
    expect(s.entries).toHaveLength(3 + 1 + 2);
    const line = s.entries[3];
    // Both summaries share the line: it stands for everything between the shown entries.
    expect(line.skipped).toEqual({ tx: 190, rx: 191, error: 8, info: 8, firstTimestampMs: T0 + 3, lastTimestampMs: T0 + 399 });
    expect(line.message).toMatch(/^표시하지 않은 로그 397줄 \(TX 190 · RX 191 · ERR 8 · INF 8\), \d\d:\d\d:\d\d\.003 – \d\d:\d\d:\d\d\.399$/);
    for (const filter of ["all", "tx", "rx", "error"] as const) expect(filterEntries(s.entries, filter), filter).toContain(line);
    // Entries after it end the line; a later summary makes a new one.
    const later = appendToSession(s, [foldInputs("modbus_tcp", traffic.slice(402, 410))], 10_000, T0 + 99, 9000);
    expect(later.entries.filter((e) => e.skipped)).toHaveLength(2);
    expect(later.entries.at(-1)!.skipped!.tx + later.entries.at(-1)!.skipped!.rx).toBe(8);
  });

  it("makes only the entries the cap keeps, and still counts the rest", () => {
    const s = apply([traffic], 100);
    expect(s.entries).toHaveLength(100);
    expect(s.entries.at(-1)!.timestampMs).toBe(T0 + 499);
    expect(s.stats.txCount + s.stats.rxCount + s.stats.errorCount).toBe(490);
  });
});
