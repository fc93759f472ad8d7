import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { requestsInFlight, setBridge, type Bridge } from "../ipc/bridge";
import type { CommLogEvent } from "../ipc/types";
import { createPainter } from "../kit/painter";
import { paintByHand } from "../kit/paintByHand";
import { foldInputs, useLogStore } from "../stores/log";
import { createBackendEvents, PENDING_CAP } from "./backendEvents";
import { useConnectionStore } from "./store";

// A bridge that records subscriptions and lets the test play the back end.
function fakeBridge() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const listens: string[] = [];
  const bridge: Bridge = {
    invoke: () => Promise.resolve(null),
    listen: (event, handler) => {
      listens.push(event);
      handlers.set(event, (payload) => handler({ event, payload }));
      return Promise.resolve(() => undefined);
    },
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.(payload);
  return { bridge, listens, emit };
}

const logEvent = (sessionId: string, n: number): CommLogEvent => ({
  sessionId,
  direction: n % 2 ? "rx" : "tx",
  hex: n.toString(16).padStart(4, "0").toUpperCase(),
  message: null,
  timestampMs: 1_700_000_000_000 + n,
  elapsedMs: n % 2 ? 1.5 : null,
});

describe("the back-end events' binding", () => {
  beforeEach(() => {
    localStorage.clear();
  });
  afterEach(() => setBridge(null));

  function setUp() {
    const fake = fakeBridge();
    setBridge(fake.bridge);
    const hand = paintByHand({ keys: window });
    const wire = { ...requestsInFlight, count: 0, onWire: new Map<string, number>() };
    const binding = createBackendEvents(hand.painter, wire);
    const appendBatch = vi.fn();
    useLogStore.setState({ appendBatch });
    // Each frame a log pace after the last, so that every frame may draw the log.
    let at = 0;
    const runFrames = () => hand.frame((at += 100));
    return { ...fake, subscribe: () => binding.subscribe(), appendBatch, runFrames, waiting: hand.waiting, wire };
  }

  it("subscribes to the three events in order, and only once", async () => {
    const t = setUp();
    await t.subscribe();
    await t.subscribe();
    // The summaries before the entries they stand for.
    expect(t.listens).toEqual(["comm-log-summary", "comm-log", "connection-state", "sim-activity"]);
  });

  it("holds a batch back for one frame after a key press, never two frames in a row", async () => {
    const t = setUp();
    await t.subscribe();
    t.emit("comm-log", logEvent("modbus_tcp", 1));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    t.runFrames();
    expect(t.appendBatch).not.toHaveBeenCalled();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "b" }));
    t.emit("comm-log", logEvent("modbus_tcp", 2));
    t.runFrames();
    expect(t.appendBatch).toHaveBeenCalledTimes(1);
    expect(t.appendBatch).toHaveBeenCalledWith("modbus_tcp", [logEvent("modbus_tcp", 1), logEvent("modbus_tcp", 2)]);
    expect(t.waiting()).toBe(0);
  });

  it("gathers 300 entries between two frames into one appendBatch call, in order", async () => {
    const t = setUp();
    await t.subscribe();
    const sent = Array.from({ length: 300 }, (_, i) => logEvent("modbus_rtu", i));
    for (const e of sent) t.emit("comm-log", e);
    expect(t.appendBatch).not.toHaveBeenCalled();
    expect(t.waiting()).toBe(1);
    t.runFrames();
    expect(t.appendBatch).toHaveBeenCalledTimes(1);
    expect(t.appendBatch).toHaveBeenCalledWith("modbus_rtu", sent);
    t.runFrames();
    expect(t.appendBatch).toHaveBeenCalledTimes(1);
  });

  it("flushes per session in page order and drops unknown session ids", async () => {
    const t = setUp();
    await t.subscribe();
    t.emit("comm-log", logEvent("ls_cnet", 1));
    t.emit("comm-log", logEvent("other", 2));
    t.emit("comm-log", logEvent("modbus_tcp", 3));
    t.emit("comm-log", logEvent("ls_cnet", 4));
    t.runFrames();
    expect(t.appendBatch.mock.calls).toEqual([
      ["modbus_tcp", [logEvent("modbus_tcp", 3)]],
      ["ls_cnet", [logEvent("ls_cnet", 1), logEvent("ls_cnet", 4)]],
    ]);
    // An entry after the flush asks for a new frame of its own.
    t.emit("comm-log", logEvent("modbus_rtu", 5));
    expect(t.waiting()).toBe(1);
  });

  it("hands a summary on in its place among the entries, and folds what waits too long instead of dropping it", async () => {
    const t = setUp();
    await t.subscribe();
    const summary = foldInputs("modbus_tcp", [logEvent("modbus_tcp", 2), logEvent("modbus_tcp", 3)]);
    t.emit("comm-log", logEvent("modbus_tcp", 1));
    t.emit("comm-log-summary", summary);
    t.emit("comm-log", logEvent("modbus_tcp", 4));
    t.runFrames();
    expect(t.appendBatch).toHaveBeenCalledWith("modbus_tcp", [logEvent("modbus_tcp", 1), summary, logEvent("modbus_tcp", 4)]);

    // No frame runs (a hidden window): past the cap the oldest are folded, still counted.
    const n = PENDING_CAP + PENDING_CAP / 10 + 1;
    for (let i = 0; i < n; i++) t.emit("comm-log", logEvent("modbus_rtu", i));
    t.runFrames();
    const batch = t.appendBatch.mock.calls.at(-1)![1];
    expect(batch).toHaveLength(PENDING_CAP);
    expect(batch[0]).toMatchObject({ txCount: Math.ceil((n - PENDING_CAP + 1) / 2), rxCount: Math.floor((n - PENDING_CAP + 1) / 2) });
    expect(batch[1]).toEqual(logEvent("modbus_rtu", n - PENDING_CAP + 1));
    expect(batch.at(-1)).toEqual(logEvent("modbus_rtu", n - 1));
  });

  it("a request a client or master was seen sending holds the frames until its answer, an error or the session's close", async () => {
    const t = setUp();
    await t.subscribe();
    useConnectionStore.getState().patchTcp({ mode: "client" });
    useConnectionStore.getState().patchRtu({ mode: "slave" });
    const entry = (sessionId: string, direction: CommLogEvent["direction"]) => ({ ...logEvent(sessionId, 0), direction });
    t.emit("comm-log", entry("modbus_tcp", "tx"));
    expect(t.wire.busy()).toBe(true);
    t.emit("comm-log", entry("modbus_tcp", "info"));
    expect(t.wire.busy()).toBe(true);
    t.emit("comm-log", entry("modbus_tcp", "rx"));
    expect(t.wire.busy()).toBe(false);
    t.emit("comm-log", entry("modbus_tcp", "tx"));
    t.emit("comm-log", entry("modbus_tcp", "error"));
    expect(t.wire.busy()).toBe(false);
    t.emit("comm-log", entry("modbus_tcp", "tx"));
    t.emit("connection-state", { sessionId: "modbus_tcp", state: "disconnected" });
    expect(t.wire.busy()).toBe(false);
    // A slave's reply answers a request it received: nothing awaits it.
    t.emit("comm-log", entry("modbus_rtu", "tx"));
    expect(t.wire.busy()).toBe(false);
    // One whose answer never comes holds nothing for long.
    t.emit("comm-log", entry("modbus_tcp", "tx"));
    expect(t.wire.busy(performance.now() + 1000)).toBe(false);
  });

  it("applies connection states at once, with missing detail and count as null and 0", async () => {
    const t = setUp();
    await t.subscribe();
    t.emit("connection-state", { sessionId: "modbus_tcp", state: "listening", detail: "x", clientCount: 2 });
    expect(useConnectionStore.getState().runtime.modbus_tcp).toEqual({
      state: "listening",
      detail: "x",
      clientCount: 2,
    });
    t.emit("connection-state", { sessionId: "modbus_tcp", state: "connected" });
    expect(useConnectionStore.getState().runtime.modbus_tcp).toEqual({
      state: "connected",
      detail: null,
      clientCount: 0,
    });
    t.emit("connection-state", { sessionId: "elsewhere", state: "connecting", detail: null, clientCount: null });
    expect(useConnectionStore.getState().runtime.elsewhere?.state).toBe("connecting");
  });

  it("keeps working when a subscription fails", async () => {
    const fake = fakeBridge();
    const failing: Bridge = {
      ...fake.bridge,
      listen: (event, handler) =>
        event === "comm-log" ? Promise.reject("no such event") : fake.bridge.listen(event, handler),
    };
    setBridge(failing);
    await createBackendEvents(createPainter({ requestFrame: () => undefined, keys: null, afterPaint: () => undefined })).subscribe();
    fake.emit("connection-state", { sessionId: "modbus_rtu", state: "connecting", detail: null, clientCount: null });
    expect(useConnectionStore.getState().runtime.modbus_rtu.state).toBe("connecting");
  });
});
