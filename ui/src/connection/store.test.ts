import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CnetSettings, RtuSettings, TcpSettings } from "./store";

const KEY = "ostrada-connection";

async function restart(stored?: string) {
  vi.resetModules();
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem(KEY, stored);
  const mod = await import("./store");
  return { ...mod, get: () => mod.useConnectionStore.getState() };
}

type Defaults = { rtu: RtuSettings; tcp: TcpSettings; cnet: CnetSettings };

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

  it("lets a sound stored page record replace its default whole, and a missing one keep its default", async () => {
    const rtu = {
      mode: "slave",
      serial: { port: "/dev/ttyS3", baudRate: 9600, dataBits: 7, parity: "even", stopBits: 2 },
      timeoutMs: -5.5,
      retries: 0,
      unitId: 300,
      comment: "from a newer version",
    };
    const tcp = { mode: "client", host: "10.0.0.5", port: 5020, unitId: 3, timeoutMs: 250, bindHost: "0.0.0.0", serverPort: 502 };
    const { get, DEFAULT_CNET, tcpFraming } = await restart(JSON.stringify({ state: { rtu, tcp }, version: 0 }));
    expect(get().rtu).toEqual(rtu); // odd numbers are the back end's to refuse; unknown keys ride along
    expect(get().tcp).toEqual(tcp); // no framing added: it reads as mbap
    expect(tcpFraming(get().tcp)).toBe("mbap");
    expect(get().cnet).toEqual(DEFAULT_CNET);
  });

  // Each of these once drew an empty window: the pages and the status bar read
  // every field as its kind. A field that is not of its kind takes its default;
  // the fields beside it are kept. (`framing` counts as "mbap" however it reads.)
  it.each([
    ["an empty rtu record", { rtu: {} }, (d: Defaults) => ({ rtu: d.rtu })],
    [
      "an rtu record without its serial settings",
      { rtu: { mode: "slave", serial: null, unitId: 7 } },
      (d: Defaults) => ({ rtu: { ...d.rtu, mode: "slave", unitId: 7 } }),
    ],
    ["an empty cnet record", { cnet: {} }, (d: Defaults) => ({ cnet: d.cnet })],
    [
      "a tcp record with a number for host, text for port and a number for mode",
      { tcp: { host: 42, port: "502", mode: 1, unitId: 9, framing: "udp" } },
      (d: Defaults) => ({ tcp: { ...d.tcp, unitId: 9 } }),
    ],
    [
      "serial settings of the wrong kinds",
      { cnet: { serial: { port: 3, baudRate: "fast", dataBits: 6, parity: "N", stopBits: 2 }, cpuType: "XGZ", useBcc: "yes", stationNo: 4 } },
      (d: Defaults) => ({ cnet: { ...d.cnet, serial: { ...d.cnet.serial, stopBits: 2 }, stationNo: 4 } }),
    ],
    ["page records that are not objects", { rtu: "master", tcp: [1, 2], cnet: null }, (d: Defaults) => d],
  ])("reads %s field by field", async (_, state, expected) => {
    const m = await restart(JSON.stringify({ state, version: 0 }));
    const defaults = { rtu: m.DEFAULT_RTU, tcp: m.DEFAULT_TCP, cnet: m.DEFAULT_CNET };
    const want = { ...defaults, ...expected(defaults) };
    const { framing, ...tcp } = m.get().tcp;
    const { framing: _f, ...wantTcp } = want.tcp;
    expect({ rtu: m.get().rtu, tcp, cnet: m.get().cnet }).toEqual({ rtu: want.rtu, tcp: wantTcp, cnet: want.cnet });
    expect(framing ?? "mbap").toBe("mbap");
  });

  it("puts one page back to its defaults on reset, leaving the others", async () => {
    const { get, DEFAULT_CNET } = await restart();
    get().patchRtu({ unitId: 9 });
    get().patchCnet({ stationNo: 5 });
    get().reset("cnet");
    expect(get().cnet).toEqual(DEFAULT_CNET);
    expect(get().rtu.unitId).toBe(9);
    expect(storedJson().state.cnet).toEqual(DEFAULT_CNET);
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
