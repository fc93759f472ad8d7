import { describe, expect, it } from "vitest";
import {
  ModbusDataTypes,
  ModbusFunctions,
  decodeRegisters,
  encodeValue,
  isBitFunction,
  parseNumberList,
  readQuantity,
  registersPerType,
  toProtocolAddress,
} from "./modbusValues";

describe("function and type tables", () => {
  it("offers the eight codes in order, with the bit functions marked", () => {
    expect(ModbusFunctions.map((f) => f.code)).toEqual([1, 2, 3, 4, 5, 6, 15, 16]);
    expect(ModbusFunctions.filter((f) => isBitFunction(f.code)).map((f) => f.code)).toEqual([1, 2, 5, 15]);
    expect(ModbusFunctions[7]).toEqual({ code: 16, label: "0x10 Write Multiple Registers", kind: "writeWords" });
    expect(ModbusDataTypes.map(registersPerType)).toEqual([1, 1, 1, 2, 2, 2, 4]);
  });
});

describe("toProtocolAddress", () => {
  it.each([
    // address, function, base, protocol address
    [40001, 3, "plc", 0],
    [400010, 3, "plc", 9],
    [1, 3, "plc", 1],
    [1, 1, "plc", 0],
    [0, 1, "plc", 0],
    [0, 3, "plc", 0],
    [40001, 1, "plc", 0], // the range decides, not the function
    [49999, 3, "plc", 9998],
    [40000, 3, "plc", 40000], // five-digit ranges end at 49999/39999/19999
    [20000, 1, "plc", 19999],
    [10001, 2, "plc", 0],
    [19999, 2, "plc", 9998],
    [30001, 4, "plc", 0],
    [39999, 4, "plc", 9998],
    [100, 3, "plc", 100],
    [100, 1, "plc", 99],
    [465536, 3, "plc", 65535],
    [465537, 3, "plc", 465537],
    [365536, 4, "plc", 65535],
    [100001, 1, "plc", 0],
    [165536, 2, "plc", 65535],
    [-5, 1, "plc", -5],
    [40001, 3, "protocol", 40001],
    [-1, 3, "protocol", -1],
    [40001, 3, "anything-else", 0],
  ])("%d with function %d in %s → %d", (a, fc, base, want) => {
    expect(toProtocolAddress(a, fc, base)).toBe(want);
  });
});

describe("encodeValue", () => {
  it.each([
    [1, "bool", "big", [1]],
    [0, "bool", "big", [0]],
    [NaN, "bool", "big", [0]],
    [-2, "bool", "big", [1]],
    [70000, "uint16", "big", [65535]],
    [-1, "uint16", "big", [0]],
    [3.7, "uint16", "big", [3]],
    [-40000, "int16", "big", [0x8000]],
    [-3.7, "int16", "big", [65533]],
    [100000, "uint32", "big", [1, 34464]],
    [100000, "uint32", "little", [34464, 1]],
    [-2, "int32", "big", [65535, 65534]],
    [Infinity, "uint32", "big", [65535, 65535]],
    [-Infinity, "int32", "big", [0x8000, 0]],
    [Infinity, "int16", "big", [0x7fff]],
    [NaN, "uint16", "big", [0]],
    [1.5, "float32", "big", [0x3fc0, 0]],
    [1.5, "float32", "little", [0, 0x3fc0]],
    [1.5, "float64", "big", [0x3ff8, 0, 0, 0]],
    [1.5, "float64", "little", [0, 0, 0, 0x3ff8]],
    [0.1, "float32", "big", [0x3dcc, 0xcccd]], // nearest single
  ])("%d as %s, %s", (v, type, order, want) => {
    expect(encodeValue(v, type, order)).toEqual(want);
  });

  it("defaults to big word order", () => {
    expect(encodeValue(100000, "uint32")).toEqual([1, 34464]);
  });
});

describe("decodeRegisters", () => {
  it.each([
    [[0, 5, 0], "bool", "big", [0, 1, 0]],
    [[65535], "int16", "big", [-1]],
    [[65535], "uint16", "big", [65535]],
    [[1, 34464], "uint32", "big", [100000]],
    [[34464, 1], "uint32", "little", [100000]],
    [[65535, 65534], "int32", "big", [-2]],
    [[0x3fc0, 0, 0x4000, 0], "float32", "big", [1.5, 2]],
    [[0x3fc0, 0, 0x4000], "float32", "big", [1.5]], // short last group dropped
    [[0x3fc0], "float32", "big", []],
    [[0, 0, 0, 0x3ff8], "float64", "little", [1.5]],
    [[32640, 0], "float32", "big", [Infinity]],
  ])("%j as %s, %s", (regs, type, order, want) => {
    expect(decodeRegisters(regs, type, order)).toEqual(want);
  });

  it("reads 0x7FC0 0x0000 as NaN", () => {
    expect(decodeRegisters([32704, 0], "float32")).toEqual([NaN]);
  });

  it("round-trips every type in both orders", () => {
    const cases: [string, number][] = [
      ["bool", 1], ["uint16", 54321], ["int16", -1234], ["uint32", 4000000000],
      ["int32", -2000000000], ["float32", -0.5], ["float64", Math.PI],
    ];
    for (const [type, v] of cases) {
      for (const order of ["big", "little"]) {
        expect(decodeRegisters(encodeValue(v, type, order), type, order)).toEqual([v]);
      }
    }
  });
});

describe("readQuantity", () => {
  it.each([
    [{ functionCode: 3, dataType: "float32", count: 2 }, 4],
    [{ functionCode: 4, dataType: "float64", count: 3 }, 12],
    [{ functionCode: 1, dataType: "float64", count: 3 }, 3],
    [{ functionCode: 2, dataType: "bool", count: 7 }, 7],
    [{ functionCode: 3, dataType: "uint16", count: 10 }, 10],
  ])("%j → %d", (sym, want) => {
    expect(readQuantity(sym)).toBe(want);
  });
});

describe("parseNumberList", () => {
  it.each([
    ["", []],
    ["   ", []],
    ["1,0 1", [1, 0, 1]],
    [" 1 , ,2\t3\n", [1, 2, 3]],
    ["0x10 0o17 0b101", [16, 15, 5]],
    ["-1.5e2 +3 .5", [-150, 3, 0.5]],
    ["Infinity,-Infinity", [Infinity, -Infinity]],
    ["1 a 2", null],
    ["NaN", null],
    ["0x", null],
    ["1.2.3", null],
  ])("%j → %j", (text, want) => {
    expect(parseNumberList(text)).toEqual(want);
  });
});
