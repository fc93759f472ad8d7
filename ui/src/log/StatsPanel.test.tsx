import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommDirection } from "../ipc/types";
import { TooltipProvider } from "../kit";
import { useLogStore } from "../stores/log";
import { StatsPanel } from "./StatsPanel";

const ev = (direction: CommDirection, elapsedMs: number | null = null) => ({
  sessionId: "modbus_rtu",
  direction,
  hex: "01",
  message: null,
  timestampMs: 0,
  elapsedMs,
});

const tile = (label: string) => screen.getByText(label, { selector: "span" }).nextElementSibling?.textContent;

describe("StatsPanel", () => {
  afterEach(cleanup);

  it("shows counts, reply times, rates and the trend, and goes back to its start on reset", () => {
    act(() => useLogStore.getState().appendBatch("modbus_rtu", [ev("tx"), ev("rx", 0.4), ev("tx"), ev("rx", 150.4), ev("error")]));
    render(<StatsPanel sessionId="modbus_rtu" />, { wrapper: TooltipProvider });
    expect([tile("TX"), tile("RX"), tile("ERR")]).toEqual(["2", "2", "1"]);
    expect([tile("MIN"), tile("AVG"), tile("MAX")]).toEqual(["<1 ms", "75.4 ms", "150 ms"]);
    expect([tile("TX RATE"), tile("RX RATE")]).toEqual(["2/s", "2/s"]);
    expect(screen.getByText("최근 2")).toBeTruthy();
    expect(document.querySelector("polyline")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "통계 초기화" }));
    expect([tile("TX"), tile("MIN"), tile("AVG"), tile("TX RATE")]).toEqual(["0", "—", "—", "0/s"]);
    expect(screen.getByText("데이터 수집 중…")).toBeTruthy();
  });

  it("reads a rate 0 once a second has passed without an entry of its direction", async () => {
    vi.useFakeTimers();
    try {
      act(() => useLogStore.getState().resetStats("modbus_tcp"));
      render(<StatsPanel sessionId="modbus_tcp" />, { wrapper: TooltipProvider });
      const at = (sessionId: string, direction: CommDirection) => ({ ...ev(direction), sessionId });
      await act(async () => useLogStore.getState().appendBatch("modbus_tcp", [at("modbus_tcp", "tx"), at("modbus_tcp", "rx")]));
      await act(async () => vi.advanceTimersByTimeAsync(400));
      await act(async () => useLogStore.getState().appendBatch("modbus_tcp", [at("modbus_tcp", "tx")]));
      await act(async () => vi.advanceTimersByTimeAsync(100));
      expect([tile("TX RATE"), tile("RX RATE")]).toEqual(["2/s", "1/s"]);
      // The rx window passes without traffic first; then the tx window.
      await act(async () => vi.advanceTimersByTimeAsync(550));
      expect([tile("TX RATE"), tile("RX RATE")]).toEqual(["1/s", "0/s"]);
      await act(async () => vi.advanceTimersByTimeAsync(400));
      expect([tile("TX RATE"), tile("RX RATE")]).toEqual(["0/s", "0/s"]);
      expect(tile("TX")).toBe("2");
    } finally {
      vi.useRealTimers();
    }
  });
});
