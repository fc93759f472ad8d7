// Reading and writing one symbol of a preset's device, for every caller (the
// request panel, the Watch, the scenario runner): the request a symbol stands
// for, and its answer decoded and scaled. How a reading is worded stays with
// each caller.
import { decodeLsHex, encodeLsValue, lsHexDecimal } from "../codecs/lsDevice";
import {
  decodeRegisters,
  encodeValue,
  isBitFunction,
  readQuantity,
  toProtocolAddress,
  type AddressBase,
  type ModbusDataType,
  type WordOrder,
} from "../codecs/modbusValues";
import { cnetRequest, modbusRequest } from "../ipc/commands";
import type { CnetRequest, CnetResponse, ModbusRequest, ModbusResponse } from "../ipc/types";
import { formatValue } from "../kit/text";
import type { CnetSymbol, ModbusSymbol } from "../presets/model";

/** The two back-end commands a symbol is read and written with; the IPC bridge in the window, a fake in tests. */
export interface DeviceLink {
  modbusRequest(sessionId: string, request: ModbusRequest): Promise<ModbusResponse>;
  cnetRequest(sessionId: string, request: CnetRequest): Promise<CnetResponse>;
}

export const ipcLink: DeviceLink = { modbusRequest, cnetRequest };

/**
 * A symbol's values as read: numbers decoded and scaled, and, where a number
 * may not hold a value exactly (a long Cnet hex value), its decimal text. A
 * refused request carries the device's NAK code instead.
 */
export type Reading = { values: number[]; exact?: string[]; nakCode?: undefined } | { nakCode: string };

/** The outcome of a write: nothing, or the device's NAK code. */
export type WriteOutcome = { nakCode?: string };

/** Reads and writes one symbol of a protocol over a session. */
export interface DeviceSymbols<S, T> {
  read(symbol: S, target: T, via: string, link?: DeviceLink): Promise<Reading>;
  write(symbol: S, value: number, target: T, via: string, link?: DeviceLink): Promise<WriteOutcome>;
}

/** Where a Modbus symbol is: the unit, how its addresses count and how its words are ordered. */
export interface ModbusTarget {
  unitId: number;
  base: AddressBase | string;
  wordOrder: WordOrder | string;
}

export interface ShownSymbol {
  scale?: number | null;
  unit?: string | null;
}

/** The factor a symbol's values are multiplied by: 1 when it has none or 0. */
export const scaleOf = (symbol: ShownSymbol | null | undefined): number =>
  symbol && typeof symbol.scale === "number" && symbol.scale !== 0 ? symbol.scale : 1;

/** Register values decoded by type and word order, and scaled. */
export function decodeWords(
  registers: readonly number[] | null | undefined,
  dataType: ModbusDataType | string,
  wordOrder: WordOrder | string,
  symbol: ShownSymbol | null | undefined,
): number[] {
  const scale = scaleOf(symbol);
  return decodeRegisters(registers ?? [], dataType, wordOrder).map((v) => v * scale);
}

/** Decoded register values as shown: scaled, at most four decimals, with the unit. */
export function showWords(
  registers: readonly number[] | null | undefined,
  dataType: ModbusDataType | string,
  wordOrder: WordOrder | string,
  symbol: ShownSymbol | null | undefined,
): string[] {
  return decodeWords(registers, dataType, wordOrder, symbol).map((v) => formatValue(v, symbol?.unit));
}

/** Bits as shown: 1 or 0 each. */
export const showBits = (bits: readonly boolean[] | null | undefined): string[] => (bits ?? []).map((b) => (b ? "1" : "0"));

export const modbusSymbols: DeviceSymbols<ModbusSymbol, ModbusTarget> = {
  async read(symbol, { unitId, base, wordOrder }, via, link = ipcLink) {
    const answer = await link.modbusRequest(via, {
      unitId,
      function: symbol.functionCode,
      address: toProtocolAddress(symbol.address, symbol.functionCode, base),
      quantity: readQuantity(symbol),
    });
    if (isBitFunction(symbol.functionCode)) return { values: (answer.bits ?? []).slice(0, symbol.count).map((b) => (b ? 1 : 0)) };
    return { values: decodeWords(answer.registers, symbol.dataType, wordOrder, symbol) };
  },
  // A bit, or a value of one or more registers: scaled back and sent with
  // function 5, 6 or 16 as its width needs, whatever function reads it.
  async write(symbol, value, { unitId, base, wordOrder }, via, link = ipcLink) {
    let request: ModbusRequest;
    if (symbol.dataType === "bool" || isBitFunction(symbol.functionCode)) {
      request = { unitId, function: 5, address: toProtocolAddress(symbol.address, 5, base), coils: [value !== 0] };
    } else {
      const registers = encodeValue(value / scaleOf(symbol), symbol.dataType, wordOrder);
      const fn = registers.length > 1 ? 16 : 6;
      request = { unitId, function: fn, address: toProtocolAddress(symbol.address, fn, base), values: registers };
    }
    await link.modbusRequest(via, request);
    return {};
  },
};

export const cnetSymbols: DeviceSymbols<CnetSymbol, { stationNo: number }> = {
  async read(symbol, { stationNo }, via, link = ipcLink) {
    const answer = await link.cnetRequest(via, { stationNo, command: "rss", devices: [symbol.device] });
    if (answer.nakCode) return { nakCode: answer.nakCode };
    const hex = answer.values?.[0];
    return hex ? { values: [decodeLsHex(hex)], exact: [lsHexDecimal(hex)] } : { values: [], exact: [] };
  },
  async write(symbol, value, { stationNo }, via, link = ipcLink) {
    const answer = await link.cnetRequest(via, {
      stationNo,
      command: "wss",
      devices: [symbol.device],
      values: [encodeLsValue(value, symbol.dataType)],
    });
    return answer.nakCode ? { nakCode: answer.nakCode } : {};
  },
};
