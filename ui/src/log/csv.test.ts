import { describe, expect, it } from "vitest";
import type { LogEntry } from "../stores/log";
import { logCsv, logCsvName } from "./csv";

const at = (h: number, m: number, s: number, ms: number) => new Date(2025, 2, 1, h, m, s, ms).getTime();

const entry = (over: Partial<LogEntry>): Parameters<typeof logCsv>[0][number] => ({
  direction: "tx",
  hex: null,
  message: null,
  timestampMs: at(14, 30, 5, 7),
  elapsedMs: null,
  ...over,
});

describe("logCsv", () => {
  it("writes a BOM, the header, one line per entry joined by CR LF and no line end after the last", () => {
    const text = logCsv([
      entry({ direction: "tx", hex: "0103000a0001" }),
      entry({ direction: "rx", hex: "010302002A", elapsedMs: 12.5, timestampMs: at(9, 5, 0, 123) }),
      entry({ direction: "error", message: "응답 시간 초과, 재시도 없음" }),
      entry({ direction: "info", message: 'say "hi"\nthen' }),
      entry({ direction: "rx", hex: "", message: null, elapsedMs: 0.1 + 0.2 }),
    ]);
    expect(text.charCodeAt(0)).toBe(0xfeff);
    expect(text.endsWith("\r\n")).toBe(false);
    expect(text.slice(1).split("\r\n")).toEqual([
      "time,direction,data,elapsedMs",
      "14:30:05.007,tx,01 03 00 0A 00 01,",
      "09:05:00.123,rx,01 03 02 00 2A,12.5",
      '14:30:05.007,error,"응답 시간 초과, 재시도 없음",',
      '14:30:05.007,info,"say ""hi""\nthen",',
      "14:30:05.007,rx,,0.30000000000000004",
    ]);
  });

  it("holds only the header for an empty list, and names the file by session and local time", () => {
    expect(logCsv([])).toBe("\uFEFFtime,direction,data,elapsedMs");
    expect(logCsvName("modbus_rtu", new Date(2025, 2, 1, 14, 30, 5))).toBe("ostrada_modbus_rtu_20250301_143005.csv");
  });
});
