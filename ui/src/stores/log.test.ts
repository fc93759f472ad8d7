import { describe, expect, it } from "vitest";
import type { CommLogEvent } from "../ipc/types";
import { useLogStore } from "./log";

const event = (n: number): CommLogEvent => ({
  sessionId: "modbus_rtu",
  direction: "tx",
  hex: "01",
  message: null,
  timestampMs: n,
  elapsedMs: null,
});

describe("LogStore entries", () => {
  it("numbers entries across sessions and keeps the newest maxLines per session", () => {
    const store = useLogStore;
    store.getState().setMaxLines(5);
    expect(store.getState().maxLines).toBe(100);
    store.getState().appendBatch("modbus_rtu", Array.from({ length: 150 }, (_, i) => event(i)));
    store.getState().appendBatch("ls_cnet", [event(999)]);
    const rtu = store.getState().sessions.modbus_rtu.entries;
    expect(rtu).toHaveLength(100);
    expect(rtu[0].timestampMs).toBe(50);
    expect(rtu[99].id + 1).toBe(store.getState().sessions.ls_cnet.entries[0].id);
  });
});
