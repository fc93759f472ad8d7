import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../../ipc/bridge";
import { TooltipProvider } from "../../kit";
import { DEFAULT_TCP, INITIAL_RUNTIME, useConnectionStore } from "../../connection/store";
import { usePresetStore } from "../../presets/store";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../stores/settings";
import { ModbusTcpPage } from "../modbus/ModbusTcpPage";

type Call = { name: string; args: Record<string, unknown> | undefined };

const preset = {
  presetName: "Meter",
  protocol: "modbus_tcp",
  addressBase: "plc",
  wordOrder: "big",
  connection: {},
  symbols: [
    { name: "Temp", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 0.1, unit: "°C", watch: true },
    { name: "Pair", address: 40003, functionCode: 3, dataType: "float32", count: 2, scale: 1, unit: "", watch: true },
    { name: "Quiet", address: 40010, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false },
  ],
};

let calls: Call[];
let answer: (call: Call) => Promise<unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  answer = () => Promise.resolve({ registers: [1], bits: null, elapsedMs: 2, txHex: "", rxHex: "" });
  setBridge({
    invoke: (name, args) => {
      const call = { name, args };
      calls.push(call);
      return answer(call);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  useSettingsStore.setState({ ...DEFAULT_SETTINGS, repeatIntervalMs: 20, watchIntervalMs: 1000 });
  useConnectionStore.setState({ tcp: { ...DEFAULT_TCP, mode: "client", unitId: 5 } });
  useConnectionStore.getState().setRuntime("modbus_tcp", { ...INITIAL_RUNTIME, state: "connected" });
  usePresetStore.setState({ presets: [], active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: null } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setBridge(null);
});

const requests = () => calls.filter((c) => c.name === "modbus_request");

describe("the request panel's repeat timer", () => {
  it("sends at most every 50 ms, never beside its own request in flight, and stops with the panel", async () => {
    let release: (() => void) | null = null;
    answer = () =>
      new Promise((resolve) => {
        release = () => resolve({ registers: [7], bits: null, elapsedMs: 3, txHex: "", rxHex: "" });
      });
    const page = render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    await act(async () => fireEvent.click(screen.getByLabelText("반복")));
    await act(async () => vi.advanceTimersByTimeAsync(49));
    expect(requests()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(requests()).toHaveLength(1);
    expect(requests()[0].args).toEqual({ sessionId: "modbus_tcp", request: { unitId: 5, function: 3, address: 0, quantity: 1 } });
    await act(async () => vi.advanceTimersByTimeAsync(400));
    expect(requests()).toHaveLength(1); // the first one is still in flight
    await act(async () => release!());
    expect(screen.getByTestId("request-result").textContent).toBe("7  ·  3.0 ms");
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(requests()).toHaveLength(2);
    await act(async () => release!());

    // Dropping the session stops the sending; the switch keeps its position.
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "disconnected" }));
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(requests()).toHaveLength(2);
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "connected" }));
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(requests()).toHaveLength(3);
    await act(async () => release!());

    page.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(requests()).toHaveLength(3);
  });

  it("a build error is shown and nothing is sent; the server mode shows the notice instead", async () => {
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    fireEvent.change(screen.getByLabelText("주소"), { target: { value: "-1" } });
    await act(async () => fireEvent.click(screen.getByTestId("request-send")));
    expect(screen.getByTestId("request-result").textContent).toBe("주소가 올바르지 않습니다");
    expect(requests()).toHaveLength(0);
    act(() => useConnectionStore.getState().patchTcp({ mode: "server" }));
    expect(screen.queryByTestId("request-send")).toBeNull();
    expect(screen.getByText("시뮬레이터 모드 · 접속 0")).toBeTruthy();
  });
});

describe("the request panel's result while a request is in flight", () => {
  it("shows the wait from the send to the answer, and no answer as that of other fields", async () => {
    const releases: ((registers: number[]) => void)[] = [];
    answer = () =>
      new Promise((resolve) => {
        releases.push((registers) => resolve({ registers, bits: null, elapsedMs: 3, txHex: "", rxHex: "" }));
      });
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    const send = () => screen.getByTestId("request-send") as HTMLButtonElement;
    const box = () => screen.getByTestId("request-result");
    await act(async () => fireEvent.click(send()));
    await act(async () => releases[0]([11]));
    expect(box().textContent).toBe("11  ·  3.0 ms");

    // A second send of the same fields: its wait replaces the first success at once.
    await act(async () => fireEvent.click(send()));
    expect(box().textContent).toBe("응답 대기 중…");
    expect(box().dataset.tone).toBe("waiting");
    expect(send().disabled).toBe(true);
    await act(async () => vi.advanceTimersByTimeAsync(4000)); // retries of a silent device
    expect(box().textContent).toBe("응답 대기 중…");
    await act(async () => releases[1]([12]));
    expect(box().textContent).toBe("12  ·  3.0 ms");
    expect(send().disabled).toBe(false);

    // Other fields: the answer shown is marked as that of the earlier request.
    fireEvent.change(screen.getByLabelText("주소"), { target: { value: "9" } });
    expect(box().dataset.stale).toBe("true");
    expect(screen.getByTestId("request-result-stale").textContent).toBe("이전 요청의 결과");
    fireEvent.change(screen.getByLabelText("주소"), { target: { value: "0" } });
    expect(box().dataset.stale).toBeUndefined();
  });

  it("keeps a repeat tick's answer up for a moment, and drops an answer overtaken by a later request", async () => {
    const releases: ((registers: number[]) => void)[] = [];
    answer = () =>
      new Promise((resolve) => {
        releases.push((registers) => resolve({ registers, bits: null, elapsedMs: 3, txHex: "", rxHex: "" }));
      });
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    const box = () => screen.getByTestId("request-result");
    await act(async () => fireEvent.click(screen.getByTestId("request-send")));
    await act(async () => releases[0]([1]));
    await act(async () => fireEvent.click(screen.getByLabelText("반복")));
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(requests()).toHaveLength(2);
    // A tick of the request shown keeps its answer up at first (the button stays usable)...
    expect(box().textContent).toBe("1  ·  3.0 ms");
    // ...so other fields can be sent while the tick waits, and the tick's answer comes last.
    fireEvent.change(screen.getByLabelText("주소"), { target: { value: "5" } });
    await act(async () => fireEvent.click(screen.getByTestId("request-send")));
    expect(requests()).toHaveLength(3);
    expect(box().textContent).toBe("응답 대기 중…");
    await act(async () => releases[2]([3]));
    expect(box().textContent).toBe("3  ·  3.0 ms");
    await act(async () => releases[1]([2]));
    expect(box().textContent).toBe("3  ·  3.0 ms");
    // The next tick waits quietly, and shows its wait once it lasts.
    await act(async () => vi.advanceTimersByTimeAsync(50));
    expect(requests()).toHaveLength(4);
    expect(box().textContent).toBe("3  ·  3.0 ms");
    await act(async () => vi.advanceTimersByTimeAsync(300));
    expect(box().textContent).toBe("응답 대기 중…");
    await act(async () => fireEvent.click(screen.getByLabelText("반복")));
    await act(async () => releases[3]([4]));
    expect(box().textContent).toBe("4  ·  3.0 ms");
    expect(box().dataset.stale).toBeUndefined();
  });
});

describe("the Watch on the page", () => {
  it("reads the watched symbols one by one and keeps the values across a reconnect", async () => {
    let value = 215;
    answer = ({ args }) => {
      const request = (args as { request: { address: number; quantity: number } }).request;
      return Promise.resolve({
        registers: request.quantity === 1 ? [value] : [16320, 0, 16384, 0],
        bits: null,
        elapsedMs: 1,
        txHex: "",
        rxHex: "",
      });
    };
    usePresetStore.setState({
      presets: [{ preset, path: "/p/Meter.json", builtin: false }],
      active: { modbus_rtu: null, modbus_tcp: "Meter", ls_cnet: null },
    });
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(requests().map((c) => c.args?.request)).toEqual([
      { unitId: 5, function: 3, address: 0, quantity: 1 },
      { unitId: 5, function: 3, address: 2, quantity: 4 },
    ]);
    const cell = (name: string, which: string) =>
      document.querySelector(`[data-watch-row="${name}"] [data-cell="${which}"]`)?.textContent;
    expect(cell("Temp", "current")).toBe("21.5 °C");
    expect(cell("Temp", "previous")).toBe("—");
    expect(document.querySelector('[data-watch-row="Temp"]')!.className).not.toContain("watch-changed");
    expect(cell("Pair", "current")).toBe("1.5 …");

    fireEvent.click(document.querySelector('[data-watch-row="Pair"]')!);
    const elements = [...document.querySelectorAll("[data-watch-element]")].map((r) => r.children[1].textContent);
    expect(elements).toEqual(["40003", "40005"]);

    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "disconnected" }));
    value = 230;
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(requests()).toHaveLength(2);
    expect(cell("Temp", "current")).toBe("21.5 °C");
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "connected" }));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(cell("Temp", "current")).toBe("23 °C");
    expect(cell("Temp", "previous")).toBe("21.5 °C");
    expect(document.querySelector('[data-watch-row="Temp"]')!.className).toContain("watch-changed");

    // Pausing sends nothing more; resuming reads at once.
    const before = requests().length;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "감시 일시정지" })));
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(requests()).toHaveLength(before);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "감시 재개" })));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(requests()).toHaveLength(before + 2);
  });

  it("with no watched symbol shows the notice and sends nothing", async () => {
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByText("감시할 심볼이 없습니다")).toBeTruthy();
    expect(requests()).toHaveLength(0);
  });

  it("with thousands of watched symbols draws a screenful of lines, the rest as spacers, and scrolls to the others", async () => {
    const symbols = Array.from({ length: 5000 }, (_, i) => ({ name: `W_${i}`, address: 40001 + i, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: true }));
    useConnectionStore.getState().setRuntime("modbus_tcp", { ...INITIAL_RUNTIME, state: "disconnected" });
    usePresetStore.setState({
      presets: [{ preset: { ...preset, symbols }, path: "/p/Meter.json", builtin: false }],
      active: { modbus_rtu: null, modbus_tcp: "Meter", ls_cnet: null },
    });
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    const drawn = () => [...document.querySelectorAll("[data-watch-row]")].map((r) => r.getAttribute("data-watch-row"));
    expect(drawn().length).toBeLessThan(40);
    expect(drawn()[0]).toBe("W_0");
    const scroller = screen.getByTestId("watch-scroller");
    act(() => {
      scroller.scrollTop = 32 * 4000;
      fireEvent.scroll(scroller);
    });
    expect(drawn()).toContain("W_3999");
    expect(drawn().length).toBeLessThan(40);
  });
});

// Opens a select by keyboard and picks an option, as jsdom lets Radix be driven.
function choose(trigger: HTMLElement, label: string) {
  act(() => {
    trigger.focus();
    fireEvent.keyDown(trigger, { key: "Enter" });
  });
  const option = screen.getAllByRole("option").find((o) => o.textContent === label)!;
  act(() => {
    option.focus();
    fireEvent.keyDown(option, { key: "Enter" });
  });
}

describe("a preset that names no address notation", () => {
  it("is read as the Preset Manager shows it, in PLC notation, by the Watch and by the request panel", async () => {
    const { addressBase: _, ...bare } = preset;
    usePresetStore.setState({
      presets: [{ preset: bare, path: "/p/Meter.json", builtin: false }],
      active: { modbus_rtu: null, modbus_tcp: "Meter", ls_cnet: null },
    });
    render(<ModbusTcpPage />, { wrapper: TooltipProvider });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    // 40001 and 40003 are holding registers 0 and 2, as a scenario reads them.
    expect(requests().map((c) => c.args?.request)).toEqual([
      { unitId: 5, function: 3, address: 0, quantity: 1 },
      { unitId: 5, function: 3, address: 2, quantity: 4 },
    ]);
    calls = [];
    choose(document.getElementById("modbus_tcp-req-symbol")!, "Temp");
    await act(async () => fireEvent.click(screen.getByTestId("request-send")));
    expect(requests().map((c) => c.args?.request)).toEqual([{ unitId: 5, function: 3, address: 0, quantity: 1 }]);
  });
});
