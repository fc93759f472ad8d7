import { describe, expect, it } from "vitest";
import type { CnetRequest, CnetResponse, ModbusRequest, ModbusResponse } from "../ipc/types";
import { newCnetSymbol, newModbusSymbol, type ModbusSymbol } from "../presets/model";
import { cnetSymbols, modbusSymbols, type DeviceLink } from "./symbols";

/** A link that records each request and answers with the given reply. */
function link(modbus: Partial<ModbusResponse> = {}, cnet: Partial<CnetResponse> = {}) {
  const sent: (ModbusRequest | CnetRequest)[] = [];
  const device: DeviceLink = {
    modbusRequest: async (_id, request) => {
      sent.push(request);
      return { bits: null, registers: null, elapsedMs: 1, txHex: "", rxHex: "", ...modbus } as ModbusResponse;
    },
    cnetRequest: async (_id, request) => {
      sent.push(request);
      return { values: null, elapsedMs: 1, txHex: "", rxHex: "", nakCode: null, ...cnet } as CnetResponse;
    },
  };
  return { device, sent };
}

const modbus = (patch: Partial<ModbusSymbol>): ModbusSymbol => ({ ...newModbusSymbol(), ...patch });
const PLC = { unitId: 7, base: "plc", wordOrder: "little" };

describe("modbusSymbols", () => {
  it.each([
    {
      name: "coils: PLC address to protocol, as many bits as the count",
      symbol: modbus({ address: 3, functionCode: 1, count: 2 }),
      reply: { bits: [true, false, true, true] },
      request: { unitId: 7, function: 1, address: 2, quantity: 2 },
      values: [1, 0],
    },
    {
      name: "a float32 pair in little word order, scaled",
      symbol: modbus({ address: 40001, functionCode: 3, dataType: "float32", scale: 10 }),
      // 1.5f is 0x3FC00000: low word first.
      reply: { registers: [0x0000, 0x3fc0] },
      request: { unitId: 7, function: 3, address: 0, quantity: 2 },
      values: [15],
    },
  ])("reads $name", async ({ symbol, reply, request, values }) => {
    const l = link(reply);
    expect(await modbusSymbols.read(symbol, PLC, "modbus_tcp", l.device)).toEqual({ values });
    expect(l.sent).toEqual([request]);
  });

  it.each([
    { name: "a bit with function 5", symbol: modbus({ address: 1, functionCode: 1, dataType: "bool" }), value: 2, request: { unitId: 7, function: 5, address: 0, coils: [true] } },
    { name: "one register with function 6, scaled back", symbol: modbus({ address: 40011, dataType: "int16", scale: 0.5 }), value: -3, request: { unitId: 7, function: 6, address: 10, values: [0xfffa] } },
    { name: "two registers with function 16", symbol: modbus({ address: 40001, dataType: "uint32" }), value: 0x10002, request: { unitId: 7, function: 16, address: 0, values: [2, 1] } },
  ])("writes $name", async ({ symbol, value, request }) => {
    const l = link();
    await modbusSymbols.write(symbol, value, PLC, "modbus_tcp", l.device);
    expect(l.sent).toEqual([request]);
  });
});

describe("cnetSymbols", () => {
  const symbol = { ...newCnetSymbol(), device: "%MW100" };

  it.each([
    { name: "a value, with its exact decimal", reply: { values: ["00FF"] }, reading: { values: [255], exact: ["255"] } },
    { name: "a hex value past what a number holds exactly", reply: { values: ["FFFFFFFFFFFFFFFF"] }, reading: { values: [2 ** 64], exact: ["18446744073709551615"] } },
    { name: "no value", reply: { values: [] }, reading: { values: [], exact: [] } },
    { name: "a NAK", reply: { nakCode: "0004" }, reading: { nakCode: "0004" } },
  ])("reads $name", async ({ reply, reading }) => {
    const l = link({}, reply);
    expect(await cnetSymbols.read(symbol, { stationNo: 5 }, "ls_cnet", l.device)).toEqual(reading);
    expect(l.sent).toEqual([{ stationNo: 5, command: "rss", devices: ["%MW100"] }]);
  });

  it("writes the value as the type's hex, and passes a NAK on", async () => {
    const l = link({}, { nakCode: "1132" });
    expect(await cnetSymbols.write(symbol, 258, { stationNo: 5 }, "ls_cnet", l.device)).toEqual({ nakCode: "1132" });
    expect(l.sent).toEqual([{ stationNo: 5, command: "wss", devices: ["%MW100"], values: ["0102"] }]);
  });
});
