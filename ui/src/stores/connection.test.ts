import { beforeEach, describe, expect, it, vi } from "vitest";

async function freshStore(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem("ostrada-connection", stored);
  vi.resetModules();
  return (await import("./connection")).useConnectionStore;
}

describe("ConnectionStore", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));

  it("starts disconnected with the page defaults", async () => {
    const store = await freshStore();
    const s = store.getState();
    expect(s.runtime.modbus_rtu).toEqual({ state: "disconnected", detail: null, clientCount: 0 });
    expect([s.rtu.serial.baudRate, s.cnet.serial.baudRate, s.tcp.port, s.cnet.cpuType]).toEqual([19200, 38400, 502, "XGB"]);
  });

  it("persists the page records, never the runtime", async () => {
    const store = await freshStore();
    store.getState().setRuntime("modbus_tcp", { state: "listening", clientCount: 1 });
    store.getState().patchTcp({ serverPort: 1502 });
    const record = JSON.parse(localStorage.getItem("ostrada-connection")!);
    expect(Object.keys(record)).toEqual(["state", "version"]);
    expect(Object.keys(record.state)).toEqual(["rtu", "tcp", "cnet"]);
    expect(record.state.tcp.serverPort).toBe(1502);
    expect(record.version).toBe(0);
  });

  it("a stored page record replaces its default whole; a missing one keeps the default", async () => {
    const store = await freshStore(JSON.stringify({ state: { tcp: { mode: "server", host: "10.0.0.2" } }, version: 0 }));
    expect(store.getState().tcp).toEqual({ mode: "server", host: "10.0.0.2" });
    expect(store.getState().rtu.serial.baudRate).toBe(19200);
  });

  it.each([
    ["not JSON", "{"],
    ["another version", JSON.stringify({ state: { tcp: { host: "x" } }, version: 1 })],
  ])("ignores a record that is %s", async (_, stored) => {
    const store = await freshStore(stored);
    expect(store.getState().tcp.host).toBe("127.0.0.1");
  });

  it("setRuntime replaces only the given fields", async () => {
    const store = await freshStore();
    store.getState().setRuntime("modbus_rtu", { state: "disconnected", detail: "시리얼 포트를 열 수 없습니다: x" });
    store.getState().setRuntime("modbus_rtu", { clientCount: 0 });
    expect(store.getState().runtime.modbus_rtu).toEqual({
      state: "disconnected",
      detail: "시리얼 포트를 열 수 없습니다: x",
      clientCount: 0,
    });
  });
});
