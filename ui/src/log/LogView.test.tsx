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
    expect(rows().map((r) => r.children[3].textContent)).toEqual(["", "3.3 ms", "", ""]);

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
    expect((rows()[3] as HTMLElement).style.transform).toBe("translateY(66px)");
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
