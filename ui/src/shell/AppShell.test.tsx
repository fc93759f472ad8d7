import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setBridge } from "../ipc/bridge";
import { useConnectionStore } from "../connection/store";
import { useSettingsStore } from "../stores/settings";
import { useUiStore } from "../stores/ui";
import { AppShell } from "./AppShell";
import { DEFAULT_CNET } from "../connection/store";
import { usePresetStore } from "../presets/store";
import { preloadAllViews, ViewTable } from "./views";

const invoked: [string, unknown][] = [];

beforeAll(async () => {
  setBridge({
    invoke: (name, args) => {
      invoked.push([name, args]);
      return name === "get_preset_dir" ? Promise.resolve("/data/presets") : Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  // The other pages are fetched on their first showing; here they switch at once.
  await preloadAllViews();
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
    expect(names).toContain("window:minimize");
    expect(names).toContain("window:toggle_maximize");
  });

  it("marks the bar, the product block and the spacer as drag region, and no button", () => {
    render(<AppShell />);
    const marked = [...document.querySelectorAll("[data-ostrada-drag-region]")];
    expect(marked.map((e) => e.tagName)).toEqual(["HEADER", "DIV", "DIV"]);
    expect(marked.some((e) => e.querySelector("button") && e.tagName === "DIV")).toBe(false);
  });
});

describe("a view that throws while it draws", () => {
  it("shows its error and a reset in its place; the chrome and the other pages keep working", () => {
    const real = ViewTable.script;
    let broken = true;
    const reset = vi.fn(() => {
      broken = false;
    });
    function Thrower() {
      if (broken) throw new TypeError("Cannot read properties of undefined (reading 'port')");
      return <div data-testid="page-script">drawn</div>;
    }
    ViewTable.script = { ...real, page: Thrower, reset };
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      render(<AppShell />);
      act(() => useUiStore.getState().setView("script"));
      expect(screen.getByTestId("view-error-text").textContent).toBe("Cannot read properties of undefined (reading 'port')");
      expect(screen.getByTestId("view-title").textContent).toBe("스크립트 러너");
      expect(screen.getByTestId("status-bar")).toBeTruthy();
      expect(screen.getByTestId("close-button")).toBeTruthy();

      // Another page draws; coming back tries again (and fails again while the cause stays).
      fireEvent.click(document.querySelector('nav button[data-view="modbus_tcp"]')!);
      expect(screen.getByText("연결 설정")).toBeTruthy();
      fireEvent.click(document.querySelector('nav button[data-view="script"]')!);
      expect(screen.getByTestId("view-error")).toBeTruthy();

      fireEvent.click(screen.getByRole("button", { name: /초기화 후 다시 표시/ }));
      expect(reset).toHaveBeenCalledTimes(1);
      expect(screen.getByTestId("page-script").textContent).toBe("drawn");
      expect(screen.queryByTestId("view-error")).toBeNull();
    } finally {
      ViewTable.script = real;
      vi.mocked(console.error).mockRestore();
    }
  });

  it("resets what each page stores: a protocol page its record and active preset, Settings every setting", () => {
    act(() => {
      useConnectionStore.getState().patchCnet({ stationNo: 7 });
      useConnectionStore.getState().patchRtu({ unitId: 9 });
      usePresetStore.getState().setActive("ls_cnet", "Line");
      usePresetStore.getState().setActive("modbus_rtu", "Meter");
      useSettingsStore.getState().setMaxLogLines(500);
    });
    ViewTable.ls_cnet.reset();
    expect(useConnectionStore.getState().cnet).toEqual(DEFAULT_CNET);
    expect(useConnectionStore.getState().rtu.unitId).toBe(9);
    expect(usePresetStore.getState().active).toMatchObject({ ls_cnet: null, modbus_rtu: "Meter" });
    ViewTable.settings.reset();
    expect(useSettingsStore.getState().maxLogLines).toBe(10000);
  });
});

vi.stubGlobal("ResizeObserver", class {
  observe() {}
  unobserve() {}
  disconnect() {}
});

describe("the open session on the screen", () => {
  it("keeps the page's mode while its session is open, and the status names what was opened", async () => {
    act(() => {
      useConnectionStore.getState().setRuntime("modbus_tcp", { state: "disconnected", detail: null, clientCount: 0 });
      useConnectionStore.getState().patchTcp({ mode: "client", host: "10.0.0.1", port: 1502, unitId: 1 });
      useUiStore.getState().setView("modbus_tcp");
    });
    render(<AppShell />);
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "연결" })));
    act(() => useConnectionStore.getState().setRuntime("modbus_tcp", { state: "connected" }));

    const server = screen.getByRole("tab", { name: "Server 시뮬레이터" }) as HTMLButtonElement;
    expect(server.disabled).toBe(true);
    fireEvent.click(server);
    expect(useConnectionStore.getState().tcp.mode).toBe("client");
    expect(screen.getByTestId("mode-locked")).toBeTruthy();

    // Fields edited while open take effect at the next connect; the unit id travels with each request.
    act(() => useConnectionStore.getState().patchTcp({ host: "10.0.0.2", port: 9, unitId: 4 }));
    expect(screen.getByTestId("status-summary").textContent).toBe("Client · 10.0.0.1:1502 · Unit 4");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "연결 해제" })));
    expect(screen.getByTestId("status-summary").textContent).toBe("Client · 10.0.0.2:9 · Unit 4");
    expect((screen.getByRole("tab", { name: "Server 시뮬레이터" }) as HTMLButtonElement).disabled).toBe(false);
  });
});
