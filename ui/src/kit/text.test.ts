import { describe, expect, it } from "vitest";
import {
  isolateBidi,
  csvCell,
  fileStamp,
  formatClock,
  formatHexSpaced,
  formatMs,
  formatValue,
  hexToAscii,
  joinClasses,
} from "./text";

describe("joinClasses", () => {
  it.each([
    [["a", false, undefined, "b"], "a b"],
    [["px-2 py-1", "px-4"], "py-1 px-4"],
    [["bg-surface-1", "bg-surface-2"], "bg-surface-2"],
    [["text-fg", "text-[13px]"], "text-fg text-[13px]"],
    [["text-[12px]", "text-[13px]"], "text-[13px]"],
    [[], ""],
  ])("%j → %s", (input, expected) => {
    expect(joinClasses(...input)).toBe(expected);
  });
});

describe("formatHexSpaced", () => {
  it.each([
    ["0103", "01 03"],
    [" 01 0a\n0d ", "01 0A 0D"],
    ["0103F", "01 03 F"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(formatHexSpaced(input)).toBe(expected));
});

describe("hexToAscii", () => {
  it.each([
    ["02 41 0D 0A 03 FF", "<STX>A<CR><LF><ETX>·"],
    ["0405061521", "<EOT><ENQ><ACK><NAK>!"],
    ["00FF", "··"],
    ["207E7F", " ~·"],
    ["4G41", "·A"],
    ["414", "A"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(hexToAscii(input)).toBe(expected));
});

describe("formatMs", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    [0, "<1 ms"],
    [0.4, "<1 ms"],
    [1, "1.0 ms"],
    [12.345, "12.3 ms"],
    [99.94, "99.9 ms"],
    [100, "100 ms"],
    [100.6, "101 ms"],
  ])("%j → %j", (input, expected) => expect(formatMs(input)).toBe(expected));
});

describe("formatValue", () => {
  it.each([
    [42, undefined, "42"],
    [-7, "V", "-7 V"],
    [1.5, "bar", "1.5 bar"],
    [2.123456, undefined, "2.1235"],
    [0.1 + 0.2, undefined, "0.3000"],
    [1e-7, undefined, "0.0000"],
    [1.25e-3, "A", "0.0013 A"],
    [-0.5, "", "-0.5"],
  ])("%j %j → %j", (value, unit, expected) => expect(formatValue(value, unit)).toBe(expected));
});

describe("csvCell", () => {
  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", "carriage\rreturn"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(csvCell(input)).toBe(expected));
});

describe("local time texts", () => {
  // Built from local parts so the case holds in every time zone.
  const at = new Date(2025, 2, 1, 4, 5, 6, 7);

  it("formatClock pads every part", () => {
    expect(formatClock(at.getTime())).toBe("04:05:06.007");
    expect(formatClock(new Date(2025, 0, 1, 23, 59, 59, 999).getTime())).toBe("23:59:59.999");
  });

  it("fileStamp is YYYYMMDD_HHMMSS", () => {
    expect(fileStamp(at)).toBe("20250301_040506");
  });
});

describe("isolateBidi", () => {
  it("sets text with direction marks between an isolate's start and end, and leaves other text alone", () => {
    expect(isolateBidi("TEMP_1")).toBe("TEMP_1");
    expect(isolateBidi("온도")).toBe("온도");
    expect(isolateBidi("A\u202EB")).toBe("\u2068A\u202EB\u2069");
    expect(isolateBidi("\u200Fx")).toBe("\u2068\u200Fx\u2069");
  });
});
