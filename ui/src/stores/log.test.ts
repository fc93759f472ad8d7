import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { useLogStore } from "./log";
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
