// Typed Modbus values over 16-bit registers, and the two address notations an
// operator writes them in. Shared by the request panel, the Watch, the symbol
// editor and the scenario runner, so everything here is pure.

export type ModbusFunctionKind = "readBits" | "readWords" | "writeBit" | "writeBits" | "writeWord" | "writeWords";

export type ModbusFunctionCode = 1 | 2 | 3 | 4 | 5 | 6 | 15 | 16;

export interface ModbusFunction {
  code: ModbusFunctionCode;
  label: string;
  kind: ModbusFunctionKind;
}

export const ModbusFunctions: readonly ModbusFunction[] = [
  { code: 1, label: "0x01 Read Coils", kind: "readBits" },
  { code: 2, label: "0x02 Read Discrete Inputs", kind: "readBits" },
  { code: 3, label: "0x03 Read Holding Registers", kind: "readWords" },
  { code: 4, label: "0x04 Read Input Registers", kind: "readWords" },
  { code: 5, label: "0x05 Write Single Coil", kind: "writeBit" },
  { code: 6, label: "0x06 Write Single Register", kind: "writeWord" },
  { code: 15, label: "0x0F Write Multiple Coils", kind: "writeBits" },
  { code: 16, label: "0x10 Write Multiple Registers", kind: "writeWords" },
];

export type ModbusDataType = "bool" | "uint16" | "int16" | "uint32" | "int32" | "float32" | "float64";

export const ModbusDataTypes: readonly ModbusDataType[] = ["bool", "uint16", "int16", "uint32", "int32", "float32", "float64"];

/** "plc": 1-based 40001-style numbers; "protocol": the 0-based wire address. */
export type AddressBase = "plc" | "protocol";
/** "big": most significant register first. Bytes inside a register never swap. */
export type WordOrder = "big" | "little";

const REGISTERS: Record<ModbusDataType, 1 | 2 | 4> = {
  bool: 1,
  uint16: 1,
  int16: 1,
  uint32: 2,
  int32: 2,
  float32: 2,
  float64: 4,
};

export function isModbusDataType(value: unknown): value is ModbusDataType {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(REGISTERS, value);
}

/** Registers one value of the type takes; an unknown type counts as one register. */
export function registersPerType(type: ModbusDataType | string): 1 | 2 | 4 {
  return isModbusDataType(type) ? REGISTERS[type] : 1;
}

export function modbusFunction(code: number): ModbusFunction | undefined {
  return ModbusFunctions.find((f) => f.code === code);
}

export function isBitFunction(code: number): boolean {
  return code === 1 || code === 2 || code === 5 || code === 15;
}

// Six-digit ranges first: 400001 would otherwise fall into no five-digit range
// but must not be read as a plain register offset.
const PLC_RANGES: readonly [number, number][] = [
  [400001, 465536],
  [300001, 365536],
  [100001, 165536],
  [40001, 49999],
  [30001, 39999],
  [10001, 19999],
];

export function toProtocolAddress(address: number, functionCode: number, base: AddressBase | string): number {
  if (base === "protocol") return address;
  for (const [low, high] of PLC_RANGES) {
    if (address >= low && address <= high) return address - low;
  }
  if (address >= 1) return isBitFunction(functionCode) ? address - 1 : address;
  return address;
}

function clampTrunc(v: number, low: number, high: number): number {
  if (Number.isNaN(v)) return 0;
  const t = Math.trunc(v);
  return t < low ? low : t > high ? high : t;
}

export function encodeValue(value: number, type: ModbusDataType | string, order: WordOrder | string = "big"): number[] {
  let regs: number[];
  switch (type) {
    case "bool":
      regs = [value !== 0 && !Number.isNaN(value) ? 1 : 0];
      break;
    case "int16":
      regs = [clampTrunc(value, -32768, 32767) & 0xffff];
      break;
    case "uint32":
    case "int32": {
      const n = type === "uint32" ? clampTrunc(value, 0, 4294967295) : clampTrunc(value, -2147483648, 2147483647);
      const u = n >>> 0;
      regs = [u >>> 16, u & 0xffff];
      break;
    }
    case "float32":
    case "float64": {
      const bytes = type === "float32" ? 4 : 8;
      const view = new DataView(new ArrayBuffer(bytes));
      if (type === "float32") view.setFloat32(0, value);
      else view.setFloat64(0, value);
      regs = [];
      for (let i = 0; i < bytes; i += 2) regs.push(view.getUint16(i));
      break;
    }
    default: // uint16, and an unknown type as its one register
      regs = [clampTrunc(value, 0, 65535)];
  }
  return order === "big" ? regs : regs.reverse();
}

export function decodeRegisters(registers: readonly number[], type: ModbusDataType | string, order: WordOrder | string = "big"): number[] {
  const n = registersPerType(type);
  const out: number[] = [];
  for (let start = 0; start + n <= registers.length; start += n) {
    const group = registers.slice(start, start + n).map((r) => r & 0xffff);
    if (order !== "big") group.reverse();
    const view = new DataView(new ArrayBuffer(n * 2));
    group.forEach((r, i) => view.setUint16(i * 2, r));
    switch (type) {
      case "bool":
        out.push(group[0] === 0 ? 0 : 1);
        break;
      case "int16":
        out.push(view.getInt16(0));
        break;
      case "uint32":
        out.push(view.getUint32(0));
        break;
      case "int32":
        out.push(view.getInt32(0));
        break;
      case "float32":
        out.push(view.getFloat32(0));
        break;
      case "float64":
        out.push(view.getFloat64(0));
        break;
      default:
        out.push(view.getUint16(0));
    }
  }
  return out;
}

/** What `readQuantity` needs of a symbol; a `ModbusSymbol` fits. */
export interface QuantitySource {
  functionCode: number;
  dataType: ModbusDataType | string;
  count: number;
}

export function readQuantity(symbol: QuantitySource): number {
  return isBitFunction(symbol.functionCode) ? symbol.count : registersPerType(symbol.dataType) * symbol.count;
}

/**
 * Numbers typed as a list: any run of blanks and commas separates them; each
 * piece follows the numeric-literal rules (sign, fraction, exponent, 0x/0o/0b,
 * Infinity). A single bad piece spoils the list, so nothing half-typed is sent.
 */
export function parseNumberList(text: string): number[] | null {
  const pieces = text.split(/[\s,]+/).filter((p) => p !== "");
  const out: number[] = [];
  for (const p of pieces) {
    const n = Number(p);
    if (Number.isNaN(n)) return null;
    out.push(n);
  }
  return out;
}
