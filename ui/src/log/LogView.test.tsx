import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { TooltipProvider } from "../kit";
import { useLogStore } from "../stores/log";
import { useSettingsStore } from "../stores/settings";
import { LogView } from "./LogView";

const ev = (direction: CommDirection, hex: string | null, message: string | null = null, elapsedMs: number | null = null): CommLogEvent => ({
  sessionId: "ls_cnet",
  direction,
  hex,
  message,
  timestampMs: new Date(2025, 0, 2, 3, 4, 5, 6).getTime(),
  elapsedMs,
});

const rows = () => [...document.querySelectorAll("[data-direction]")];
const dataTexts = () => rows().map((r) => r.querySelector('[data-role="data"]')?.textContent);
const tab = (name: string) => screen.getByRole("tab", { name });

describe("LogView", () => {
  beforeEach(() => {
    act(() => {
      const s = useLogStore.getState();
      s.clear("ls_cnet");
      s.setFilter("all");
      s.setDisplayMode("hex");
      useSettingsStore.getState().setMaxLogLines(10000);
    });
  });
  afterEach(cleanup);

  it("shows the three display modes, info only under ALL, and the reply time of rx rows", () => {
    act(() =>
      useLogStore.getState().appendBatch("ls_cnet", [
        ev("tx", "0241"),
        ev("rx", "00ff", null, 3.25),
        ev("info", null, "재시도 1/3: 응답 시간 초과"),
        ev("error", "", "NAK 1132: 디바이스 타입 오류"),
      ]),
    );
    render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
    expect(dataTexts()).toEqual(["02 41", "00 FF", "재시도 1/3: 응답 시간 초과", "NAK 1132: 디바이스 타입 오류"]);
    expect(rows().map((r) => r.children[1].textContent)).toEqual(["TX", "RX", "INF", "ERR"]);
    expect(rows()[0].children[0].textContent).toBe("03:04:05.006");
    expect(rows().map((r) => r.children[3]?.textContent ?? "")).toEqual(["", "3.3 ms", "", ""]);

    fireEvent.click(tab("Mixed"));
    expect(dataTexts().slice(0, 2)).toEqual(["02 41   <STX>A", "00 FF   ··"]);
    fireEvent.click(tab("ASCII"));
    expect(dataTexts().slice(0, 2)).toEqual(["<STX>A", "··"]);

    fireEvent.click(tab("ERR"));
    expect(dataTexts()).toEqual(["NAK 1132: 디바이스 타입 오류"]);
    expect(screen.getByTestId("log-count").textContent).toBe("1줄");
    fireEvent.click(tab("RX"));
    expect(rows().map((r) => r.getAttribute("data-direction"))).toEqual(["rx"]);
  });

  it("draws only the rows near the viewport, keyed and placed by their position", () => {
    act(() => {
      useSettingsStore.getState().setMaxLogLines(100);
      useLogStore.getState().appendBatch("ls_cnet", Array.from({ length: 150 }, (_, i) => ev("tx", i.toString(16).padStart(2, "0"))));
    });
    render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
    expect(screen.getByTestId("log-count").textContent).toBe("100줄");
    // jsdom has no layout: a zero-high viewport at the top draws the 12 rows of overscan.
    expect(rows()).toHaveLength(12);
    expect(dataTexts()[0]).toBe((50).toString(16));
    expect(screen.getByTestId("log-rows").style.transform).toBe("translateY(0px)");
    // Scrolled to the middle: the drawn rows start 12 rows above the viewport's first.
    const body = screen.getByTestId("log-body");
    act(() => {
      body.scrollTop = 50 * 22;
      fireEvent.scroll(body);
    });
    expect(screen.getByTestId("log-rows").style.transform).toBe(`translateY(${38 * 22}px)`);
    expect(dataTexts()[0]).toBe((50 + 38).toString(16));
  });

  describe("its viewport at mount, with a resize observer", () => {
    let report: (() => void) | null = null;
    let reads = 0;
    const height = 220;
    beforeEach(() => {
      reads = 0;
      vi.stubGlobal("ResizeObserver", class {
        constructor(cb: () => void) { report = cb; }
        observe() {}
        disconnect() {}
      });
      for (const key of ["clientHeight", "scrollHeight"] as const)
        vi.spyOn(HTMLElement.prototype, key, "get").mockImplementation(() => (reads++, height));
    });
    afterEach(() => {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });

    it("an empty log reads no layout while mounting, and takes its height from the observer", () => {
      render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
      expect(reads).toBe(0);
      act(() => useLogStore.getState().appendBatch("ls_cnet", Array.from({ length: 40 }, () => ev("tx", "01"))));
      act(() => report?.());
      expect(rows().length).toBeGreaterThan(12);
    });

    it("a log that mounts with entries draws the rows of its height in its first render", () => {
      act(() => useLogStore.getState().appendBatch("ls_cnet", Array.from({ length: 40 }, (_, i) => ev("tx", i.toString(16).padStart(2, "0")))));
      render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
      // More than the 12 rows of overscan that a zero-high viewport draws.
      expect(reads).toBeGreaterThan(0);
      expect(rows().length).toBeGreaterThan(12);
    });
  });

  it("keeps the element of a row that stays in view when the cap drops the oldest entries", () => {
    act(() => {
      useSettingsStore.getState().setMaxLogLines(100);
      useLogStore.getState().appendBatch("ls_cnet", Array.from({ length: 100 }, (_, i) => ev("tx", i.toString(16).padStart(2, "0"))));
    });
    render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
    const kept = rows()[5];
    act(() => useLogStore.getState().appendBatch("ls_cnet", [ev("rx", "aa"), ev("rx", "bb")]));
    expect(dataTexts()[0]).toBe("02");
    expect(rows()[3]).toBe(kept);
    expect(kept.querySelector('[data-role="data"]')?.textContent).toBe("05");
  });

  it("offers the export only while the filtered list holds entries, and downloads it as CSV", async () => {
    const created: Blob[] = [];
    vi.stubGlobal("URL", { ...URL, createObjectURL: (b: Blob) => (created.push(b), "blob:x"), revokeObjectURL: () => undefined });
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => undefined);
    try {
      act(() => useLogStore.getState().appendBatch("ls_cnet", [ev("tx", "05"), ev("error", null, "a, b")]));
      render(<LogView sessionId="ls_cnet" />, { wrapper: TooltipProvider });
      const exportButton = screen.getByRole("button", { name: "CSV 내보내기" }) as HTMLButtonElement;
      fireEvent.click(tab("ERR"));
      fireEvent.click(exportButton);
      expect(created).toHaveLength(1);
      expect(created[0].type).toBe("text/csv;charset=utf-8");
      const bytes = new Uint8Array(await created[0].arrayBuffer());
      expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
      expect(new TextDecoder().decode(bytes)).toBe('time,direction,data,elapsedMs\r\n03:04:05.006,error,"a, b",');
      expect((click.mock.contexts[0] as HTMLAnchorElement).download).toMatch(/^ostrada_ls_cnet_\d{8}_\d{6}\.csv$/);

      fireEvent.click(screen.getByRole("button", { name: "로그 지우기" }));
      expect(exportButton.disabled).toBe(true);
      expect(screen.getByText("로그가 없습니다.")).toBeTruthy();
    } finally {
      click.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
