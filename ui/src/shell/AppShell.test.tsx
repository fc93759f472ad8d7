import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initTranslations } from "../i18n";
import { setBridge } from "../ipc/bridge";
import { useConnectionStore } from "../stores/connection";
import { useSettingsStore } from "../stores/settings";
import { useUiStore } from "../stores/ui";
import { AppShell } from "./AppShell";

const invoked: [string, unknown][] = [];

beforeAll(async () => {
  setBridge({
    invoke: (name, args) => {
      invoked.push([name, args]);
      return name === "get_preset_dir" ? Promise.resolve("/data/presets") : Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  await initTranslations("ko");
});

afterEach(() => {
  cleanup();
  act(() => {
    useSettingsStore.getState().setLanguage("ko");
    useUiStore.getState().setView("modbus_rtu");
  });
  invoked.length = 0;
});

const navLabels = () =>
  [...document.querySelectorAll("nav button")].map((b) => b.textContent);

describe("AppShell", () => {
  it("shows five page buttons, the home-page button and the first view", () => {
    render(<AppShell />);
    expect(navLabels()).toEqual(["RTU", "TCP", "Cnet", "스크립트", "Brenvik", "설정"]);
    expect(document.querySelector('[data-view="modbus_rtu"]')?.getAttribute("aria-current")).toBe("page");
    expect(screen.getByTestId("view-title").textContent).toBe("Modbus RTU");
    expect(screen.getByText("연결 설정")).toBeTruthy();
    expect(screen.getByTestId("status-summary").textContent).toBe("Master · — · 19200 8N1 · Unit 1");
  });

  it("switches the chrome's language at once and leaves page contents Korean", async () => {
    render(<AppShell />);
    act(() => useUiStore.getState().setView("settings"));
    await act(async () => useSettingsStore.getState().setLanguage("en"));
    expect(navLabels()).toEqual(["RTU", "TCP", "Cnet", "Script", "Brenvik", "Settings"]);
    expect(screen.getByTestId("view-title").textContent).toBe("Preferences");
    expect(screen.getByTestId("status-state").textContent).toBe("Preferences");
    expect(screen.getByRole("button", { name: "Minimize" })).toBeTruthy();
    expect(screen.getByText("사용자 프리셋 저장 폴더")).toBeTruthy();
    expect(await screen.findByText("/data/presets")).toBeTruthy();
  });

  it("shows the client count of a listening server in the chosen language", async () => {
    render(<AppShell />);
    act(() => {
      useUiStore.getState().setView("modbus_tcp");
      useConnectionStore.getState().setRuntime("modbus_tcp", { state: "listening", clientCount: 2 });
    });
    expect(screen.getByTestId("status-clients").textContent).toBe("클라이언트 2");
    await act(async () => useSettingsStore.getState().setLanguage("en"));
    expect(screen.getByTestId("status-clients").textContent).toBe("2 client(s)");
    expect(screen.getByTestId("status-state").textContent).toBe("Listening");
    act(() => useUiStore.getState().setView("script"));
    expect(screen.queryByTestId("status-clients")).toBeNull();
  });

  it("cycles the theme from the title bar and calls the window buttons", () => {
    render(<AppShell />);
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      fireEvent.click(screen.getByTestId("theme-button"));
      seen.push(useSettingsStore.getState().theme);
    }
    expect(seen).toEqual(["gray", "light", "system", "dark"]);
    fireEvent.click(screen.getByTestId("minimize-button"));
    fireEvent.click(screen.getByTestId("maximize-button"));
    const names = invoked.map(([n]) => n);
    expect(names).toContain("plugin:window|minimize");
    expect(names).toContain("plugin:window|toggle_maximize");
  });

  it("moves the window only from a press directly on the drag region", () => {
    render(<AppShell />);
    const bar = document.querySelector("header[data-drag-region]")!;
    fireEvent.mouseDown(within(bar as HTMLElement).getByText("Ostrada"), { button: 0 });
    const windowCalls = () => invoked.map(([n]) => n).filter((n) => n.startsWith("plugin:window"));
    expect(windowCalls()).toEqual([]);
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    expect(windowCalls()).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]);
  });
});

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});
