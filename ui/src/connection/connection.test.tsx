import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../ipc/bridge";
import { TooltipProvider } from "../kit";
import type { PortListEntry } from "../ipc/types";
import { ModbusRtuPage } from "../pages/modbus/ModbusRtuPage";
import { ModbusTcpPage } from "../pages/modbus/ModbusTcpPage";
import { DEFAULT_CNET, DEFAULT_RTU, DEFAULT_TCP, INITIAL_RUNTIME, useConnectionStore } from "./store";
import { portOptions } from "./SerialForm";
import { createBackendEvents } from "./backendEvents";
import { createPainter } from "../kit/painter";
import { cnetConfig, rtuConfig, tcpConfig } from "./sessionConfig";

const serial = { port: "/dev/ttyUSB0", baudRate: 9600, dataBits: 7, parity: "odd" as const, stopBits: 2 };

describe("the configuration each page and mode sends", () => {
  it.each([
    ["RTU master", rtuConfig({ ...DEFAULT_RTU, serial, timeoutMs: 12.5, retries: -1, unitId: 300 }),
      { kind: "modbusRtuMaster", serial, timeoutMs: 12.5, retries: -1 }],
    ["RTU slave", rtuConfig({ ...DEFAULT_RTU, mode: "slave", serial, unitId: 300 }),
      { kind: "modbusRtuSlave", serial, unitId: 300 }],
    ["TCP client", tcpConfig({ ...DEFAULT_TCP, host: "", port: -5, timeoutMs: 0, framing: "rtu" }),
      { kind: "modbusTcpClient", host: "", port: -5, timeoutMs: 0, framing: "rtu" }],
    ["TCP client of a record without framing", tcpConfig({ ...DEFAULT_TCP, framing: undefined }),
      { kind: "modbusTcpClient", host: "127.0.0.1", port: 502, timeoutMs: 1000, framing: "mbap" }],
    ["TCP server", tcpConfig({ ...DEFAULT_TCP, mode: "server", port: 9, serverPort: 1502, unitId: 7 }),
      { kind: "modbusTcpServer", bindHost: "0.0.0.0", port: 1502, unitId: 7 }],
    ["Cnet master", cnetConfig({ ...DEFAULT_CNET, serial, stationNo: 3, timeoutMs: 250, useBcc: false }),
      { kind: "cnetMaster", serial, timeoutMs: 250, useBcc: false }],
    ["Cnet slave", cnetConfig({ ...DEFAULT_CNET, mode: "slave", serial, stationNo: 3 }),
      { kind: "cnetSlave", serial, stationNo: 3, useBcc: true }],
  ])("%s", (_, sent, expected) => {
    // Exact keys: a field of another kind (or cpuType) never travels along.
    expect(JSON.parse(JSON.stringify(sent))).toStrictEqual(expected);
  });
});

describe("portOptions", () => {
  const ports: PortListEntry[] = [
    { portName: "/dev/ttyUSB0", portType: "USB", manufacturer: "FTDI", product: "FT232R USB UART" },
    { portName: "/dev/ttyS0", portType: "Unknown", manufacturer: null, product: null },
    { portName: "/dev/ttyACM0", portType: "USB", manufacturer: "x", product: "" },
  ];
  it("labels by name and product, and keeps a saved port that is gone as the first option", () => {
    expect(portOptions(ports, "/dev/ttyS0").map((o) => o.label)).toEqual([
      "/dev/ttyUSB0 · FT232R USB UART",
      "/dev/ttyS0",
      "/dev/ttyACM0",
    ]);
    expect(portOptions(ports, "/dev/ttyUSB9")[0]).toEqual({ value: "/dev/ttyUSB9", label: "/dev/ttyUSB9" });
    expect(portOptions([], "")).toEqual([]);
  });
});

describe("connecting and disconnecting from a page", () => {
  let calls: [string, unknown][];
  let answer: (name: string, args: unknown) => Promise<unknown>;

  beforeEach(() => {
    calls = [];
    answer = () => Promise.resolve(null);
    setBridge({
      invoke: (name, args) => {
        calls.push([name, args]);
        return answer(name, args);
      },
      listen: () => Promise.resolve(() => undefined),
    });
    act(() => {
      useConnectionStore.setState({ tcp: { ...DEFAULT_TCP, mode: "server", serverPort: 1502 } });
      useConnectionStore.getState().setRuntime("modbus_tcp", INITIAL_RUNTIME);
    });
  });
  afterEach(() => {
    cleanup();
    setBridge(null);
  });

  const button = () => screen.getByRole("button", { name: /연결/ });
  const shownState = () => screen.getByTestId("connection-state").textContent;

  it("shows a refused configuration as not connected with the refusal kept as detail", async () => {
    let refuse!: (reason: string) => void;
    answer = (name) =>
      name === "connect_session" ? new Promise((_, reject) => (refuse = reject)) : Promise.resolve(null);
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    expect(shownState()).toBe("연결 안됨");
    fireEvent.click(button());
    expect(calls).toEqual([
      ["connect_session", { sessionId: "modbus_tcp", config: { kind: "modbusTcpServer", bindHost: "0.0.0.0", port: 1502, unitId: 1 } }],
    ]);
    expect(shownState()).toBe("연결 중…");
    expect(button().textContent).toBe("연결 중…");
    expect((button() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => refuse("invalid args `config` for command `connect_session`: invalid value"));
    expect(useConnectionStore.getState().runtime.modbus_tcp).toEqual({
      state: "disconnected",
      detail: "invalid args `config` for command `connect_session`: invalid value",
      clientCount: 0,
    });
    expect(shownState()).toBe("연결 안됨");
    expect(button().textContent).toBe("연결");
    expect((button() as HTMLButtonElement).disabled).toBe(false);
  });

  it("waits for the back end's event to show the server listening, then disconnects even when refused", async () => {
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    await act(async () => fireEvent.click(button()));
    expect(shownState()).toBe("연결 중…"); // an answer alone is not a connection
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "listening", detail: "0.0.0.0:1502", clientCount: 2 }));
    expect(shownState()).toBe("수신 대기 중");
    expect(screen.getByText("시뮬레이터 모드 · 접속 2")).toBeTruthy();

    answer = () => Promise.reject("닫을 수 없음");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "연결 해제" })));
    expect(calls.at(-1)).toEqual(["disconnect_session", { sessionId: "modbus_tcp" }]);
    expect(useConnectionStore.getState().runtime.modbus_tcp).toEqual({ state: "disconnected", detail: "닫을 수 없음", clientCount: 0 });
    expect(button().textContent).toBe("연결");
  });

  it("number fields take digits only; an emptied field stores 0", () => {
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    const port = screen.getByLabelText("포트") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "15a02" } });
    expect(port.value).toBe("1502");
    expect(useConnectionStore.getState().tcp.serverPort).toBe(1502);
    fireEvent.change(port, { target: { value: "-7.5" } });
    expect(port.value).toBe("75");
    expect(useConnectionStore.getState().tcp.serverPort).toBe(75);
    fireEvent.change(port, { target: { value: "" } });
    expect(useConnectionStore.getState().tcp.serverPort).toBe(0);
    expect(port.value).toBe("");
    // A value changed elsewhere (a preset, a restored record) shows at once.
    act(() => useConnectionStore.getState().patchTcp({ serverPort: 5020 }));
    expect(port.value).toBe("5020");
    // Switching the mode changes the fields at once.
    fireEvent.click(screen.getByRole("tab", { name: "Client" }));
    expect(screen.getByLabelText("호스트 (IP)")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "MBAP (표준)" }).getAttribute("aria-selected")).toBe("true");
  });

  it("shows why a connect was refused until the next connect", async () => {
    let refuse!: (reason: string) => void;
    answer = (name) =>
      name === "connect_session" ? new Promise((_, reject) => (refuse = reject)) : Promise.resolve(null);
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    expect(screen.queryByTestId("connection-detail")).toBeNull();
    fireEvent.click(button());
    await act(async () => refuse("네트워크 연결 실패: 127.0.0.1:1502 (Connection refused)"));
    expect(screen.getByTestId("connection-detail").textContent).toBe("네트워크 연결 실패: 127.0.0.1:1502 (Connection refused)");
    fireEvent.click(button());
    expect(screen.queryByTestId("connection-detail")).toBeNull();
    // A detail that came with a live state is the session's description, not a fault.
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "listening", detail: "0.0.0.0:1502" }));
    expect(screen.queryByTestId("connection-detail")).toBeNull();
  });
});

describe("a session that the back end closes on its own", () => {
  afterEach(() => {
    cleanup();
    setBridge(null);
  });

  // The peer closed the connection (or the port vanished): the back end emits
  // "disconnected" with the reason, unasked; the page shows it as it shows a
  // refused connect, and connects again from the same button.
  it("shows the session closed with the reason, and connects again", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    const calls: string[] = [];
    setBridge({
      invoke: (name) => {
        calls.push(name);
        return Promise.resolve(null);
      },
      listen: (event, handler) => {
        handlers.set(event, (payload) => handler({ event, payload }));
        return Promise.resolve(() => undefined);
      },
    });
    act(() => {
      useConnectionStore.setState({ tcp: { ...DEFAULT_TCP, mode: "client" } });
      useConnectionStore.getState().setRuntime("modbus_tcp", { state: "connected", detail: "127.0.0.1:502 연결됨" });
    });
    await createBackendEvents(createPainter({ requestFrame: () => undefined, keys: null, afterPaint: () => undefined })).subscribe();
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    expect(screen.getByTestId("connection-state").textContent).toBe("연결됨");
    expect(screen.getByRole("button", { name: "연결 해제" })).toBeTruthy();

    act(() =>
      handlers.get("connection-state")!({ sessionId: "modbus_tcp", state: "disconnected", detail: "연결이 닫혔습니다", clientCount: null }),
    );
    expect(screen.getByTestId("connection-state").textContent).toBe("연결 안됨");
    expect(screen.getByTestId("connection-detail").textContent).toBe("연결이 닫혔습니다");
    const connect = screen.getByRole("button", { name: "연결" }) as HTMLButtonElement;
    expect(connect.disabled).toBe(false);
    await act(async () => fireEvent.click(connect));
    expect(calls).toEqual(["connect_session"]);
    expect(screen.queryByTestId("connection-detail")).toBeNull();
  });
});

describe("the serial port field", () => {
  afterEach(cleanup);
  it("takes a typed path, which is stored as typed", () => {
    setBridge({ invoke: () => Promise.resolve([]), listen: () => Promise.resolve(() => undefined) });
    act(() => useConnectionStore.setState({ rtu: { ...DEFAULT_RTU, serial: { ...DEFAULT_RTU.serial, port: "" } } }));
    render(<ModbusRtuPage />, { wrapper: TooltipProvider });
    const port = screen.getByLabelText("시리얼 포트") as HTMLInputElement;
    expect(port.placeholder).toBe("포트 선택");
    fireEvent.change(port, { target: { value: "/tmp/ttyOSTRADA0" } });
    expect(useConnectionStore.getState().rtu.serial.port).toBe("/tmp/ttyOSTRADA0");
    expect(port.value).toBe("/tmp/ttyOSTRADA0");
    setBridge(null);
  });
});
