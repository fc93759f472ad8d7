import { describe, expect, it } from "vitest";
import type { ModbusResponse } from "../../ipc/types";
import { buildModbusRequest, describeModbusAnswer, type ModbusContext, type ModbusFields } from "./modbusRequest";

const fields = (p: Partial<ModbusFields>): ModbusFields => ({
  functionCode: 3,
  addressText: "0",
  dataType: "uint16",
  countText: "1",
  valuesText: "0",
  ...p,
});
const plc: ModbusContext = { unitId: 7, base: "plc", wordOrder: "big" };
const protocol: ModbusContext = { unitId: 1, base: "protocol", wordOrder: "big" };
const little: ModbusContext = { ...protocol, wordOrder: "little" };

describe("buildModbusRequest", () => {
  it.each<[string, Partial<ModbusFields>, ModbusContext, unknown]>([
    ["PLC 40001 reads holding register 0", { addressText: "40001" }, plc, { unitId: 7, function: 3, address: 0, quantity: 1 }],
    ["PLC 400010 is 9", { addressText: "400010" }, plc, { unitId: 7, function: 3, address: 9, quantity: 1 }],
    ["PLC 1 with a register function stays 1", { addressText: "1" }, plc, { unitId: 7, function: 3, address: 1, quantity: 1 }],
    ["PLC coil 1 is 0", { functionCode: 1, addressText: "1" }, plc, { unitId: 7, function: 1, address: 0, quantity: 1 }],
    ["hex address text", { addressText: "0x10" }, protocol, { unitId: 1, function: 3, address: 16, quantity: 1 }],
    ["empty address reads 0", { addressText: "" }, protocol, { unitId: 1, function: 3, address: 0, quantity: 1 }],
    ["float32 count 2 asks for 4 registers", { dataType: "float32", countText: "2" }, protocol,
      { unitId: 1, function: 3, address: 0, quantity: 4 }],
    ["float64 on input registers", { functionCode: 4, dataType: "float64" }, protocol,
      { unitId: 1, function: 4, address: 0, quantity: 4 }],
    ["count 0 reads as 1", { functionCode: 1, countText: "0" }, protocol, { unitId: 1, function: 1, address: 0, quantity: 1 }],
    ["empty count reads as 1", { functionCode: 2, countText: "" }, protocol, { unitId: 1, function: 2, address: 0, quantity: 1 }],
    ["a letter as count reads as 1", { countText: "x" }, protocol, { unitId: 1, function: 3, address: 0, quantity: 1 }],
    ["FC5 with 3 switches the coil on", { functionCode: 5, valuesText: "3" }, protocol,
      { unitId: 1, function: 5, address: 0, coils: [true] }],
    ["FC5 with 0 switches it off", { functionCode: 5, valuesText: "0" }, protocol,
      { unitId: 1, function: 5, address: 0, coils: [false] }],
    ["FC15 from 1,0 1; the count has no say", { functionCode: 15, valuesText: "1,0 1", countText: "9" }, protocol,
      { unitId: 1, function: 15, address: 0, coils: [true, false, true] }],
    ["FC6 int16 -3 sends its one register", { functionCode: 6, dataType: "int16", valuesText: "-3" }, protocol,
      { unitId: 1, function: 6, address: 0, values: [65533] }],
    ["FC6 bool takes one register too", { functionCode: 6, dataType: "bool", valuesText: "5" }, little,
      { unitId: 1, function: 6, address: 0, values: [1] }],
    ["FC16 uint32 100000 big", { functionCode: 16, dataType: "uint32", valuesText: "100000" }, protocol,
      { unitId: 1, function: 16, address: 0, values: [1, 34464] }],
    ["FC16 uint32 100000 little", { functionCode: 16, dataType: "uint32", valuesText: "100000" }, little,
      { unitId: 1, function: 16, address: 0, values: [34464, 1] }],
    ["FC16 int32 -2 and int16 -40000", { functionCode: 16, dataType: "int32", valuesText: "-2" }, protocol,
      { unitId: 1, function: 16, address: 0, values: [65535, 65534] }],
    ["FC16 clamps uint16 70000 and truncates 3.7", { functionCode: 16, valuesText: "70000 3.7" }, protocol,
      { unitId: 1, function: 16, address: 0, values: [65535, 3] }],
    ["a code outside the eight is sent as 3", { functionCode: 99 }, protocol, { unitId: 1, function: 3, address: 0, quantity: 1 }],
  ])("%s", (_, f, ctx, want) => {
    const built = buildModbusRequest(fields(f), ctx);
    // Key order matters too: unitId, function, address, then the kind's own key.
    expect(JSON.stringify(built.request)).toBe(JSON.stringify(want));
  });

  it.each<[string, Partial<ModbusFields>, ModbusContext, string]>([
    ["negative protocol address", { addressText: "-1" }, protocol, "주소가 올바르지 않습니다"],
    ["address that is no number", { addressText: "4x" }, plc, "주소가 올바르지 않습니다"],
    ["infinite address", { addressText: "Infinity" }, protocol, "주소가 올바르지 않습니다"],
    ["FC5 with nothing typed", { functionCode: 5, valuesText: "" }, protocol, "값을 입력하세요"],
    ["FC5 with a letter", { functionCode: 5, valuesText: "a" }, protocol, "값을 입력하세요"],
    ["FC16 with one bad piece", { functionCode: 16, valuesText: "1 2 x" }, protocol, "값을 입력하세요"],
  ])("refuses %s", (_, f, ctx, error) => {
    expect(buildModbusRequest(fields(f), ctx)).toEqual({ error });
  });

  // One register cannot carry a wider value: the device would get another number than typed.
  it.each(["uint32", "int32", "float32", "float64"] as const)("refuses FC6 with %s and names FC 16", (dataType) => {
    for (const ctx of [protocol, little]) {
      const built = buildModbusRequest(fields({ functionCode: 6, dataType, valuesText: "777" }), ctx);
      expect(built.request).toBeUndefined();
      expect(built.error).toContain("FC 16");
      expect(built.error).toContain(dataType);
    }
  });
});

describe("describeModbusAnswer", () => {
  const answer = (p: Partial<ModbusResponse>): ModbusResponse => ({
    registers: null,
    bits: null,
    elapsedMs: 4.25,
    txHex: "",
    rxHex: "",
    ...p,
  });
  it.each<[string, ModbusResponse, Partial<ModbusFields>, "big" | "little", { scale?: number; unit?: string } | null, string]>([
    ["scaled with a unit", answer({ registers: [215] }), {}, "big", { scale: 0.1, unit: "°C" }, "21.5 °C  ·  4.3 ms"],
    ["scale 0 counts as 1", answer({ registers: [215] }), {}, "big", { scale: 0, unit: "" }, "215  ·  4.3 ms"],
    ["float32 from three registers shows one value", answer({ registers: [16320, 0, 16320] }), { dataType: "float32" }, "big", null,
      "1.5  ·  4.3 ms"],
    ["NaN and Infinity", answer({ registers: [32704, 0, 32640, 0] }), { dataType: "float32" }, "big", null, "NaN, Infinity  ·  4.3 ms"],
    ["little word order", answer({ registers: [34464, 1] }), { dataType: "uint32" }, "little", null, "100000  ·  4.3 ms"],
    ["bits", answer({ bits: [true, false, true], elapsedMs: 0.5 }), { functionCode: 1 }, "big", null, "1 0 1  ·  <1 ms"],
    ["no bits", answer({ bits: null, elapsedMs: 150 }), { functionCode: 2 }, "big", null, "  ·  150 ms"],
    ["a write", answer({ elapsedMs: 12 }), { functionCode: 16 }, "big", null, "쓰기 완료  ·  12.0 ms"],
  ])("%s", (_, a, f, order, symbol, text) => {
    expect(describeModbusAnswer(a, fields(f), order, symbol)).toBe(text);
  });
});
