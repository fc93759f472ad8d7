import { describe, expect, it } from "vitest";
import {
  fileStem,
  presetFileName,
  presetJson,
  presetNameClash,
  presetProblems,
  presetTemplate,
  parseStoredPreset,
  ProtocolLabels,
  readModbusSymbol,
  sameJson,
  validatePresetJson,
  type PresetEntry,
} from "./model";

describe("parseStoredPreset", () => {
  it.each([
    ['{"presetName":"A","protocol":"modbus_rtu"}', "A"],
    ['{"presetName":"A","protocol":"something_else","symbols":5}', "A"], // listed; the manager shows what is wrong
    ["not json", null],
    ['{"presetName":"","protocol":"modbus_rtu"}', null],
    ['{"protocol":"modbus_rtu"}', null],
    ['{"presetName":"A"}', null],
    ['{"presetName":"A","protocol":""}', null],
    ['{"presetName":5,"protocol":"modbus_rtu"}', null],
    ['[{"presetName":"A","protocol":"modbus_rtu"}]', null],
    ["null", null],
  ])("%s → %j", (text, name) => {
    expect(parseStoredPreset(text)?.presetName ?? null).toBe(name);
  });
});

describe("validatePresetJson", () => {
  it.each([
    ['{"presetName":"","protocol":"modbus_rtu","connection":{},"symbols":[]}', true],
    ['{"presetName":"x","protocol":"ls_cnet","connection":[],"symbols":[1]}', true],
    ['{"presetName":"x","protocol":"modbus_ascii","connection":{},"symbols":[]}', false],
    ['{"presetName":"x","protocol":"modbus_tcp","connection":null,"symbols":[]}', false],
    ['{"presetName":"x","protocol":"modbus_tcp","connection":"a","symbols":[]}', false],
    ['{"presetName":"x","protocol":"modbus_tcp","connection":{},"symbols":{}}', false],
    ['{"presetName":7,"protocol":"modbus_tcp","connection":{},"symbols":[]}', false],
    ['{"protocol":"modbus_tcp","connection":{},"symbols":[]}', false],
    ["{", false],
  ])("%s → %s", (text, ok) => {
    expect(validatePresetJson(text) !== null).toBe(ok);
  });
});

describe("presetTemplate", () => {
  it("builds each protocol's preset with its keys in order", () => {
    expect(presetJson(presetTemplate("modbus_rtu", "  펌프 A  "))).toBe(
      [
        "{",
        '  "presetName": "펌프 A",',
        '  "manufacturer": "",',
        '  "description": "",',
        '  "version": "1.0",',
        '  "protocol": "modbus_rtu",',
        '  "addressBase": "plc",',
        '  "wordOrder": "big",',
        '  "connection": {',
        '    "baud": 9600,',
        '    "dataBits": 8,',
        '    "parity": "N",',
        '    "stopBits": 1,',
        '    "slaveId": 1,',
        '    "timeoutMs": 1000,',
        '    "retries": 1',
        "  },",
        '  "symbols": []',
        "}",
      ].join("\n"),
    );
    const tcp = presetTemplate("modbus_tcp", "T");
    expect(Object.keys(tcp)).toEqual(["presetName", "manufacturer", "description", "version", "protocol", "addressBase", "wordOrder", "connection", "symbols"]);
    expect(tcp.connection).toEqual({ host: "192.168.0.10", port: 502, unitId: 1, timeoutMs: 1000 });
    expect(Object.keys(tcp.connection as object)).toEqual(["host", "port", "unitId", "timeoutMs"]);
    const cnet = presetTemplate("ls_cnet", "C");
    expect(Object.keys(cnet)).toEqual(["presetName", "manufacturer", "description", "version", "protocol", "connection", "symbols"]);
    expect(Object.entries(cnet.connection as object)).toEqual([
      ["baud", 38400], ["dataBits", 8], ["parity", "N"], ["stopBits", 1], ["stationNo", 0], ["cpuType", "XGB"], ["useBcc", true], ["timeoutMs", 1000],
    ]);
  });

  it("labels the three protocols", () => {
    expect(ProtocolLabels).toEqual({ modbus_rtu: "Modbus RTU", modbus_tcp: "Modbus TCP", ls_cnet: "LS Cnet" });
  });
});

describe("file names", () => {
  it.each([
    [" Pump A/B ", "Pump_A_B"],
    ["", "preset"],
    ["   ", "preset"],
    ['a\\b:c*?"<>|d', "a_b_c_d"],
    ["two  words\there", "two_words_here"],
    ["펌프 1", "펌프_1"],
  ])("fileStem(%j) = %s", (name, stem) => {
    expect(fileStem(name)).toBe(stem);
  });

  it.each([
    ["Pump 1", "Pump_1.json"],
    ["a / b", "a___b.json"],
    ["__x__", "x.json"],
    ["  ", "preset.json"],
    ["../../etc", "etc.json"],
    ["펌프-2²", "펌프-2².json"],
  ])("the back end files %j as %s", (name, file) => {
    expect(presetFileName(name)).toBe(file);
  });

  it("finds the preset a save would replace, by name or by file", () => {
    const entry = (name: string, file: string, builtin = false): PresetEntry => ({
      preset: { presetName: name, protocol: "modbus_rtu" },
      path: builtin ? `builtin:${file}` : `/data/presets/${file}`,
      builtin,
    });
    const list = [entry("Pump_1", "Pump_1.json"), entry("B", "B.json"), entry("Boiler", "Boiler.json", true)];
    expect(presetNameClash(list, "Pump 1")?.preset.presetName).toBe("Pump_1");
    expect(presetNameClash(list, "Pump 1", list[0])).toBeNull(); // renaming onto its own file
    expect(presetNameClash(list, "B")?.preset.presetName).toBe("B");
    expect(presetNameClash(list, "Boiler")?.preset.presetName).toBe("Boiler");
    expect(presetNameClash(list, "C")).toBeNull();
  });
});

describe("malformed presets", () => {
  it("reads odd symbols with the defaults and names every problem", () => {
    expect(readModbusSymbol(null)).toMatchObject({ name: "", address: 0, functionCode: 3, count: 1, scale: 1, watch: false });
    expect(readModbusSymbol({ name: 5, count: 0, scale: "x", watch: "yes" })).toMatchObject({ name: "5", count: 1, scale: 1, watch: false });
    expect(presetProblems(presetTemplate("ls_cnet", "ok"))).toEqual([]);
    const bad = { presetName: "x", protocol: "ls_cnet", connection: { cpuType: "XYZ" }, symbols: [1] };
    expect(presetProblems(bad)).toHaveLength(2);
    expect(presetProblems({ presetName: "x", protocol: "foo", connection: 3, symbols: "a" })).toHaveLength(3);
  });
});

describe("sameJson", () => {
  it.each([
    [{ a: 1, b: [1, { c: "x" }] }, { a: 1, b: [1, { c: "x" }] }, true],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }, false], // key order is part of the text
    [{ a: [1, 2] }, { a: [1, 2, 3] }, false],
    [{ a: "1" }, { a: 1 }, false],
    [{ a: null }, { a: {} }, false],
    [[], {}, false],
    [{ a: NaN }, { a: null }, true], // both written as null
    [{ a: 0.1 + 0.2 }, { a: 0.3 }, false],
  ])("%j vs %j → %s", (a, b, same) => {
    expect(sameJson(a, b)).toBe(same);
    expect(JSON.stringify(a) === JSON.stringify(b)).toBe(same);
  });
});
