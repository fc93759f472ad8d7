import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../../ipc/bridge";
import { useLogStore } from "../../stores/log";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../stores/settings";
import { SettingsPage } from "./SettingsPage";

type Answer = (args: Record<string, unknown> | undefined) => Promise<unknown>;

function bridgeAnswering(answers: Record<string, Answer>) {
  const calls: [string, unknown][] = [];
  setBridge({
    invoke: (name, args) => {
      calls.push([name, args]);
      return answers[name]?.(args) ?? Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  return calls;
}

beforeEach(() => {
  useSettingsStore.setState(DEFAULT_SETTINGS);
  useLogStore.setState(useLogStore.getInitialState(), true);
});
afterEach(cleanup);

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

describe("SettingsPage", () => {
  it("keeps the typed text while the field has the focus and stores it, bounded, when committed", () => {
    bridgeAnswering({});
    render(<SettingsPage />);
    const cases: { name: string; typed: string; commit: "blur" | "enter"; stored: number }[] = [
      { name: "세션당 최대 로그 라인", typed: "500", commit: "blur", stored: 500 },
      { name: "세션당 최대 로그 라인", typed: "5", commit: "blur", stored: 100 },
      { name: "세션당 최대 로그 라인", typed: "250ms", commit: "enter", stored: 250 },
      { name: "Watch 폴링 주기 (ms)", typed: "20", commit: "blur", stored: 50 },
      { name: "반복 송신 주기 (ms)", typed: "20", commit: "enter", stored: 20 },
    ];
    const stored = () => {
      const s = useSettingsStore.getState();
      return { "세션당 최대 로그 라인": s.maxLogLines, "Watch 폴링 주기 (ms)": s.watchIntervalMs, "반복 송신 주기 (ms)": s.repeatIntervalMs };
    };
    for (const c of cases) {
      const input = field(c.name);
      const before = stored();
      fireEvent.focus(input);
      // Typed one key at a time, as a person does: no step is pushed up to the bound or stored.
      const shown: string[] = [];
      for (let i = 1; i <= c.typed.length; i++) {
        fireEvent.change(input, { target: { value: c.typed.slice(0, i) } });
        shown.push(input.value);
      }
      expect(stored()).toEqual(before);
      expect(shown.at(-1)).toBe(c.typed.replace(/\D/g, ""));
      if (c.commit === "enter") fireEvent.keyDown(input, { key: "Enter" });
      else fireEvent.blur(input);
      fireEvent.blur(input);
      expect([c.name, c.typed, stored()[c.name as keyof ReturnType<typeof stored>], input.value]).toEqual([
        c.name,
        c.typed,
        c.stored,
        String(c.stored),
      ]);
    }
    // The log's cap is the setting itself, so the next batch is cut to it.
    act(() => useLogStore.getState().appendBatch("modbus_rtu", Array.from({ length: 300 }, () => ({
      sessionId: "modbus_rtu", direction: "tx" as const, hex: "01", message: null, timestampMs: 0, elapsedMs: null,
    }))));
    expect(useLogStore.getState().sessions.modbus_rtu.entries).toHaveLength(250);
  });

  it("shows the preset folder and reports a failed opening until the next success", async () => {
    let openFails = true;
    const calls = bridgeAnswering({
      get_preset_dir: () => Promise.resolve("/home/op/.local/share/ostrada/presets"),
      "opener:open_path": () => (openFails ? Promise.reject("no file manager") : Promise.resolve(null)),
    });
    render(<SettingsPage />);
    expect(await screen.findByText("/home/op/.local/share/ostrada/presets")).toBeTruthy();
    const button = screen.getByRole("button", { name: /폴더 열기/ });
    await act(async () => fireEvent.click(button));
    expect(screen.getByText("폴더 열기 실패: no file manager")).toBeTruthy();
    openFails = false;
    await act(async () => fireEvent.click(button));
    expect(screen.queryByText(/폴더 열기 실패/)).toBeNull();
    expect(calls.filter(([n]) => n === "opener:open_path")).toEqual([
      ["opener:open_path", { path: "/home/op/.local/share/ostrada/presets" }],
      ["opener:open_path", { path: "/home/op/.local/share/ostrada/presets" }],
    ]);
  });

  it("keeps waiting for the folder when get_preset_dir fails", async () => {
    bridgeAnswering({ get_preset_dir: () => Promise.reject("폴더 오류") });
    render(<SettingsPage />);
    await act(async () => undefined);
    expect(screen.getByTestId("preset-dir").textContent).toBe("경로를 불러오는 중…");
    expect((screen.getByRole("button", { name: /폴더 열기/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("the About buttons open the home page and a mail to the contact address", async () => {
    const calls = bridgeAnswering({ "opener:open_url": () => Promise.reject("no browser") });
    render(<SettingsPage />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Brenvik 홈페이지/ })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /문의: / })));
    expect(calls.filter(([n]) => n === "opener:open_url").map(([, a]) => a)).toEqual([
      { url: "https://brenvik.example/" },
      { url: "mailto:contact@brenvik.example" },
    ]);
  });
});
