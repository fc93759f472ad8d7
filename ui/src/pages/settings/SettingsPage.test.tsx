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
  useLogStore.setState({ maxLines: 10000, autoScroll: true });
});
afterEach(cleanup);

const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;

describe("SettingsPage", () => {
  it("reads typed numbers by their leading digits and applies the lower bounds at once", () => {
    bridgeAnswering({});
    render(<SettingsPage />);
    const cases: [string, string, string][] = [
      ["세션당 최대 로그 라인", "5", "100"],
      ["세션당 최대 로그 라인", "250ms", "250"],
      ["세션당 최대 로그 라인", "abc", "250"],
      ["Watch 폴링 주기 (ms)", "20", "50"],
      ["반복 송신 주기 (ms)", "20", "20"],
    ];
    for (const [name, typed, shown] of cases) {
      fireEvent.change(field(name), { target: { value: typed } });
      expect([name, typed, field(name).value]).toEqual([name, typed, shown]);
    }
    expect(useSettingsStore.getState()).toMatchObject({ maxLogLines: 250, watchIntervalMs: 50, repeatIntervalMs: 20 });
    expect(useLogStore.getState().maxLines).toBe(250);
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
