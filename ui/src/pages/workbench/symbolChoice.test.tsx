import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TooltipProvider } from "../../kit";
import { DEFAULT_CNET, DEFAULT_TCP, INITIAL_RUNTIME, useConnectionStore } from "../../connection/store";
import { usePresetStore } from "../../presets/store";
import { LsCnetPage } from "../cnet/LsCnetPage";
import { ModbusTcpPage } from "../modbus/ModbusTcpPage";

const entry = (presetName: string, protocol: string, symbols: object[]) => ({
  preset: { presetName, protocol, connection: {}, symbols },
  path: `/p/${presetName}.json`,
  builtin: false,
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

beforeEach(() => {
  useConnectionStore.setState({ tcp: { ...DEFAULT_TCP, mode: "client" }, cnet: { ...DEFAULT_CNET, mode: "master" } });
  for (const id of ["modbus_tcp", "ls_cnet"]) useConnectionStore.getState().setRuntime(id, { ...INITIAL_RUNTIME, state: "connected" });
  usePresetStore.setState({
    presets: [
      entry("Meter", "modbus_tcp", [{ name: "Temp", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 0.1, unit: "°C" }]),
      entry("Meter 2", "modbus_tcp", [{ name: "Flow", address: 40020, functionCode: 4, dataType: "uint16", count: 1 }]),
      entry("Line", "ls_cnet", [{ name: "Speed", device: "%MW100", dataType: "word" }]),
      entry("Line 2", "ls_cnet", [{ name: "Other", device: "%DW5", dataType: "word" }]),
    ],
    active: { modbus_rtu: null, modbus_tcp: "Meter", ls_cnet: "Line" },
  });
});
afterEach(cleanup);

describe("the request panel's symbol choice", () => {
  it.each([
    ["Modbus TCP", () => <ModbusTcpPage />, "modbus_tcp", "Temp", "Meter 2", "modbus_tcp-req-address", "40001"],
    ["LS Cnet", () => <LsCnetPage />, "ls_cnet", "Speed", "Line 2", "ls_cnet-req-devices", "%MW100"],
  ] as const)("on the %s page goes back to 직접 입력 when the new preset lacks it, leaving the fields", (_, page, protocol, symbol, other, fieldId, filled) => {
    render(page(), { wrapper: TooltipProvider });
    const select = () => document.getElementById(`${protocol}-req-symbol`)!;
    choose(select(), symbol);
    expect(select().textContent).toBe(symbol);
    expect((document.getElementById(fieldId) as HTMLInputElement).value).toBe(filled);

    // A reload that keeps the symbol keeps the choice.
    act(() => usePresetStore.setState((s) => ({ presets: s.presets.map((e) => ({ ...e })) })));
    expect(select().textContent).toBe(symbol);

    act(() => usePresetStore.getState().setActive(protocol, other));
    expect(select().textContent).toBe("직접 입력");
    expect((document.getElementById(fieldId) as HTMLInputElement).value).toBe(filled);

    // Coming back to the first preset does not bring the old choice back unasked.
    act(() => usePresetStore.getState().setActive(protocol, protocol === "modbus_tcp" ? "Meter" : "Line"));
    expect(select().textContent).toBe("직접 입력");
  });
});

describe("a long symbol list", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `TAG_${i}`, device: `%MW${i}`, dataType: "word", address: 40001 + i, functionCode: 3, count: 1 }));
  it.each([
    ["Modbus TCP", () => <ModbusTcpPage />, "modbus_tcp", "modbus_tcp-req-address", "89991"],
    ["LS Cnet", () => <LsCnetPage />, "ls_cnet", "ls_cnet-req-devices", "%MW49990"],
  ] as const)("on the %s page draws only the options in view and finds a symbol by typing", (_, page, protocol, fieldId, filled) => {
    usePresetStore.setState({ presets: [entry("Big", protocol, many(50_000))], active: { modbus_rtu: null, modbus_tcp: "Big", ls_cnet: "Big" } });
    render(page(), { wrapper: TooltipProvider });
    const trigger = document.getElementById(`${protocol}-req-symbol`)!;
    // Typing on the closed list opens it with the typed text as the search.
    act(() => {
      trigger.focus();
      fireEvent.keyDown(trigger, { key: "T" });
    });
    expect(screen.getAllByRole("option").length).toBeLessThan(40);
    const search = screen.getByTestId("search-select-query") as HTMLInputElement;
    expect(search.value).toBe("T");
    act(() => {
      fireEvent.change(search, { target: { value: "tag_4999" } });
    });
    // TAG_4999 and TAG_49990 … TAG_49999, without regard to case.
    expect(screen.getByTestId("search-select-count").textContent).toBe("11");
    act(() => {
      fireEvent.keyDown(search, { key: "ArrowDown" });
    });
    act(() => {
      fireEvent.keyDown(search, { key: "Enter" });
    });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(trigger.textContent).toBe("TAG_49990");
    expect(trigger.getAttribute("title")).toBe("TAG_49990");
    expect((document.getElementById(fieldId) as HTMLInputElement).value).toBe(filled);
    // Escape closes without a choice.
    act(() => {
      trigger.focus();
      fireEvent.keyDown(trigger, { key: "Enter" });
    });
    act(() => {
      fireEvent.keyDown(screen.getByTestId("search-select-query"), { key: "Escape" });
    });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(trigger.textContent).toBe("TAG_49990");
  });
});
