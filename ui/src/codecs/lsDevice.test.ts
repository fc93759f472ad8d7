import { describe, expect, it } from "vitest";
import {
  CpuTypes,
  LsAreas,
  LsSizeTypes,
  decodeLsHex,
  encodeLsValue,
  lsHexDecimal,
  lsSizeBytes,
  lsSizeTypeOf,
  nakText,
  parseLsDevice,
  validateLsDevice,
} from "./lsDevice";

const BAD_FORMAT = "형식이 올바르지 않습니다 (예: %MW100)";

describe("tables", () => {
  it("lists CPU types, areas and size types in their order", () => {
    expect(CpuTypes).toEqual(["XGK", "XGI", "XGB", "XGR", "XEC"]);
    expect(LsAreas.XGB.map((a) => a.letter).join("")).toBe("PMKFTCLNDUR");
    expect(LsAreas.XGI.map((a) => a.letter).join("")).toBe("IQMKFLNRW");
    expect(LsAreas.XEC[3]).toEqual({ letter: "W", label: "W (데이터)" });
    expect(LsAreas.XGK.every((a) => a.label.startsWith(`${a.letter} (`))).toBe(true);
    expect(LsSizeTypes.map((s) => [s.value, s.letter, s.bytes])).toEqual([
      ["bit", "X", 1], ["byte", "B", 1], ["word", "W", 2], ["dword", "D", 4], ["lword", "L", 8],
    ]);
  });
});

describe("parseLsDevice", () => {
  it.each([
    ["%MW100", { area: "M", size: "W" }],
    [" %mw100 ", { area: "M", size: "W" }],
    ["%MX10.3", { area: "M", size: "X" }],
    ["%MB1.2.3", { area: "M", size: "B" }],
    ["%MW1.2.3.4", null],
    ["MW100", null],
    ["%MQ100", null],
    ["%M W100", null],
    ["%MW", null],
    ["%MW1.", null],
  ])("%j → %j", (text, want) => {
    expect(parseLsDevice(text)).toEqual(want);
  });
});

describe("validateLsDevice", () => {
  it.each([
    ["%mw100", "XGB", null],
    ["%MX10.3", "XGB", null],
    ["%MB1.2.3", "XGB", null],
    ["%MW1.2.3.4", "XGB", BAD_FORMAT],
    ["MW100", "XGB", BAD_FORMAT],
    ["%DW0", "XGI", "XGI에 없는 영역입니다: D"],
    ["%DW0", "XGB", null],
    ["%IW0", "XGB", "XGB에 없는 영역입니다: I"],
    ["%MW1234567890123", "XGB", null], // 16 characters
    ["  %MW1234567890123  ", "XGB", null], // blanks do not count
    ["%MW12345678901234", "XGB", "디바이스 이름은 최대 16자입니다"],
    ["%IW12345678901234", "XGB", "XGB에 없는 영역입니다: I"], // area check comes before length
    ["%MW0", "XYZ", "XYZ에 없는 영역입니다: M"],
  ])("%j on %s → %j", (text, cpu, want) => {
    expect(validateLsDevice(text, cpu)).toBe(want);
  });
});

describe("size types", () => {
  it("maps letters to size types with word as the fallback, and sizes to bytes", () => {
    expect(["X", "B", "W", "D", "L", "Q", ""].map(lsSizeTypeOf)).toEqual(["bit", "byte", "word", "dword", "lword", "word", "word"]);
    expect(["bit", "byte", "word", "dword", "lword"].map(lsSizeBytes)).toEqual([1, 1, 2, 4, 8]);
  });
});

describe("encodeLsValue", () => {
  it.each([
    [100, "word", "0064"],
    [-1, "word", "FFFF"],
    [65536, "word", "0000"],
    [1.9, "word", "0001"],
    [-1.9, "word", "FFFF"],
    [1, "bit", "01"],
    [2, "bit", "02"],
    [300, "byte", "2C"],
    [-1, "lword", "FFFFFFFFFFFFFFFF"],
    [-2, "dword", "FFFFFFFE"],
    [2 ** 40, "lword", "0000010000000000"],
    ["255", "word", "00FF"],
    [" 0x1F ", "byte", "1F"],
  ])("%j as %s → %s", (v, size, want) => {
    expect(encodeLsValue(v, size)).toBe(want);
  });

  it.each([[NaN], [Infinity], ["abc"], [""]])("refuses %j", (v) => {
    expect(() => encodeLsValue(v, "word")).toThrow(RangeError);
  });
});

describe("decodeLsHex", () => {
  it.each([
    ["00FF", 255],
    ["0064", 100],
    ["", 0],
    ["ffff", 65535],
    ["0001000200030004", 0x0001000200030004],
  ])("%j → %d", (text, want) => {
    expect(decodeLsHex(text)).toBe(want);
  });

  it.each([["12G4"], [" 12"], ["0x12"]])("refuses %j", (text) => {
    expect(() => decodeLsHex(text)).toThrow(RangeError);
    expect(() => lsHexDecimal(text)).toThrow(RangeError);
  });
});

describe("lsHexDecimal", () => {
  it.each([
    ["", "0"],
    ["00FF", "255"],
    ["FFFFFFFFFFFFF", "4503599627370495"], // 13 digits: still exact as a double
    ["20000000000001", "9007199254740993"], // 2^53 + 1, which a double rounds
    ["04D2162E00FFFFFF", "347364508102033407"],
    ["ffffffffffffffffffffffffffffffff", "340282366920938463463374607431768211455"],
  ])("%j → %s", (text, want) => {
    expect(lsHexDecimal(text)).toBe(want);
  });
});

describe("nakText", () => {
  it.each([
    ["1132", "디바이스 타입 오류"],
    ["0003", "블록 수 초과 (최대 16)"],
    ["7132", "요청 영역 범위 초과"],
    ["9999", "알 수 없는 오류 (코드 9999)"],
    ["132", "알 수 없는 오류 (코드 132)"], // exact four-character match
    ["toString", "알 수 없는 오류 (코드 toString)"],
  ])("%s → %s", (code, want) => {
    expect(nakText(code)).toBe(want);
  });
});
