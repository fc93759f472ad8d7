import { beforeEach, describe, expect, it, vi } from "vitest";

const KEY = "ostrada-connection";

async function restart(stored?: string) {
  vi.resetModules();
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEY, stored);
  const mod = await import("./connection");
  return { ...mod, get: () => mod.useConnectionStore.getState() };
}

const storedJson = () => JSON.parse(localStorage.getItem(KEY) ?? "null");

describe("ConnectionStore persistence", () => {
  beforeEach(() => localStorage.clear());

  it("starts from the defaults with every session disconnected", async () => {
    const { get, DEFAULT_RTU, DEFAULT_TCP, DEFAULT_CNET } = await restart();
    expect(get().rtu).toEqual(DEFAULT_RTU);
    expect(get().rtu.serial.baudRate).toBe(19200);
    expect(get().cnet.serial.baudRate).toBe(38400);
    expect(get().tcp).toEqual(DEFAULT_TCP);
    expect(get().cnet).toEqual(DEFAULT_CNET);
    for (const id of ["modbus_rtu", "modbus_tcp", "ls_cnet"])
      expect(get().runtime[id]).toEqual({ state: "disconnected", detail: null, clientCount: 0 });
  });

  it("writes {state: {rtu, tcp, cnet}, version: 0} after every change, never the runtime", async () => {
    const { get } = await restart();
    get().patchTcp({ mode: "server", serverPort: 1502 });
    expect(Object.keys(storedJson())).toEqual(["state", "version"]);
    expect(storedJson().version).toBe(0);
    expect(Object.keys(storedJson().state)).toEqual(["rtu", "tcp", "cnet"]);
    expect(storedJson().state.tcp).toMatchObject({ mode: "server", serverPort: 1502, host: "127.0.0.1" });

    get().setRuntime("modbus_tcp", { state: "listening", clientCount: 2 });
    expect(JSON.stringify(storedJson())).not.toContain("listening");

    const { get: after } = await restart(localStorage.getItem(KEY) ?? undefined);
    expect(after().tcp).toMatchObject({ mode: "server", serverPort: 1502 });
    expect(after().runtime.modbus_tcp.state).toBe("disconnected");
  });

  it("lets a stored page record replace its default whole, and a missing one keep its default", async () => {
    const rtu = { mode: "slave", serial: { port: "/dev/ttyS3", baudRate: 9600, dataBits: 7, parity: "even", stopBits: 2 }, unitId: 17 };
    const tcp = { mode: "client", host: "10.0.0.5", port: 5020, unitId: 3, timeoutMs: 250, bindHost: "0.0.0.0", serverPort: 502 };
    const { get, DEFAULT_CNET, tcpFraming } = await restart(JSON.stringify({ state: { rtu, tcp }, version: 0 }));
    expect(get().rtu).toEqual(rtu); // no timeoutMs or retries merged back in
    expect(get().tcp).toEqual(tcp);
    expect(tcpFraming(get().tcp)).toBe("mbap");
    expect(get().cnet).toEqual(DEFAULT_CNET);
  });

  it.each([
    ["text that is not JSON", "{state: nope"],
    ["another version", JSON.stringify({ state: { tcp: { host: "x" } }, version: 1 })],
    ["no version", JSON.stringify({ state: { tcp: { host: "x" } } })],
    ["a version in text", JSON.stringify({ state: { tcp: { host: "x" } }, version: "0" })],
    ["a state that is no object", JSON.stringify({ state: [1], version: 0 })],
  ])("ignores %s, keeps the defaults and overwrites it at the next change", async (_, text) => {
    const { get, DEFAULT_TCP } = await restart(text);
    expect(get().tcp).toEqual(DEFAULT_TCP);
    expect(localStorage.getItem(KEY)).toBe(text);
    get().patchRtu({ unitId: 9 });
    expect(storedJson()).toMatchObject({ version: 0, state: { rtu: { unitId: 9 }, tcp: DEFAULT_TCP } });
  });

  it("replaces a nested serial record whole and keeps other runtime fields on setRuntime", async () => {
    const { get } = await restart();
    get().patchCnet({ serial: { ...get().cnet.serial, parity: "odd" } });
    expect(get().cnet.serial).toEqual({ port: "", baudRate: 38400, dataBits: 8, parity: "odd", stopBits: 1 });
    get().setRuntime("ls_cnet", { state: "disconnected", detail: "시리얼 포트를 열 수 없습니다: x" });
    get().setRuntime("ls_cnet", { state: "connecting" });
    expect(get().runtime.ls_cnet).toEqual({ state: "connecting", detail: "시리얼 포트를 열 수 없습니다: x", clientCount: 0 });
    get().setRuntime("elsewhere", { state: "connected" });
    expect(get().runtime.elsewhere).toEqual({ state: "connected", detail: null, clientCount: 0 });
  });
});
