// The symbol table's rules, apart from its drawing: the columns of each
// protocol, the choices of its cells, and the edits of the stored list. A list
// entry may be anything a hand-edited file holds; an edit turns only the entry
// it touches into a symbol record and keeps every key it had.
import { LsSizeTypes } from "../codecs/lsDevice";
import { ModbusDataTypes, ModbusFunctions } from "../codecs/modbusValues";
import type { SelectOption } from "../kit";
import { readCnetSymbol, readModbusSymbol } from "./model";
import {
  CNET_CSV_COLUMNS,
  CSV_BOM,
  MODBUS_CSV_COLUMNS,
  cnetSymbolsToCsv,
  duplicateNames,
  modbusSymbolsToCsv,
  parseCnetSymbolCsv,
  parseModbusSymbolCsv,
  symbolCsvProblem,
} from "./symbolCsv";

export const SYMBOL_ROW_HEIGHT = 34;

export interface SymbolColumn {
  label: string;
  width: string;
}

export const MODBUS_COLUMNS: readonly SymbolColumn[] = [
  { label: "이름", width: "16%" },
  { label: "주소", width: "9%" },
  { label: "기능", width: "15%" },
  { label: "타입", width: "12%" },
  { label: "개수", width: "7%" },
  { label: "스케일", width: "9%" },
  { label: "단위", width: "9%" },
  { label: "Watch", width: "10%" },
  { label: "작업", width: "13%" },
];

export const CNET_COLUMNS: readonly SymbolColumn[] = [
  { label: "이름", width: "30%" },
  { label: "디바이스", width: "28%" },
  { label: "타입", width: "18%" },
  { label: "Watch", width: "12%" },
  { label: "작업", width: "12%" },
];

export const FUNCTION_OPTIONS: SelectOption[] = ModbusFunctions.map((f) => ({
  value: String(f.code),
  label: `0x${f.code.toString(16).toUpperCase().padStart(2, "0")} · FC${f.code}`,
}));
export const MODBUS_TYPE_OPTIONS: SelectOption[] = ModbusDataTypes.map((t) => ({ value: t, label: t }));
export const LS_TYPE_OPTIONS: SelectOption[] = LsSizeTypes.map((s) => ({ value: s.value, label: s.label }));

export const CSV_FILTER = [{ name: "CSV", extensions: ["csv"] }];

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The entry's name as stored, or empty text when it has none. */
export const storedName = (v: unknown): string => (isObject(v) && typeof v.name === "string" ? v.name : "");

/** The trimmed names that stand more than once. */
export const duplicateSymbolNames = (symbols: readonly unknown[]): Set<string> => duplicateNames(symbols.map(storedName));

/** A name the table marks: empty, or shared with another row. */
export function nameIsInvalid(raw: unknown, duplicates: ReadonlySet<string>): boolean {
  const name = storedName(raw).trim();
  return name === "" || duplicates.has(name);
}

/** The list with one entry patched; an entry that is no record becomes the protocol's symbol first. */
export function patchSymbol(list: readonly unknown[], index: number, patch: Record<string, unknown>, cnet: boolean): unknown[] {
  const old = list[index];
  const next = list.slice();
  next[index] = { ...(isObject(old) ? old : cnet ? readCnetSymbol(old) : readModbusSymbol(old)), ...patch };
  return next;
}

/** The list with one entry swapped with its neighbour, or null when there is none that way. */
export function moveSymbol(list: readonly unknown[], index: number, by: -1 | 1): unknown[] | null {
  const to = index + by;
  if (index < 0 || index >= list.length || to < 0 || to >= list.length) return null;
  const next = list.slice();
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

export const removeSymbol = (list: readonly unknown[], index: number): unknown[] => list.filter((_, i) => i !== index);

/** The file's text: the byte-order mark, then the table of the protocol's columns. */
export const symbolsToCsvFile = (symbols: readonly unknown[], cnet: boolean): string =>
  CSV_BOM + (cnet ? cnetSymbolsToCsv(symbols.map(readCnetSymbol)) : modbusSymbolsToCsv(symbols.map(readModbusSymbol)));

export const symbolsFromCsv = (text: string, cnet: boolean): unknown[] => (cnet ? parseCnetSymbolCsv(text) : parseModbusSymbolCsv(text));

/** Why a file's text is not a symbol CSV of the layout, or null. */
export const csvProblem = (text: string, cnet: boolean): string | null =>
  symbolCsvProblem(text, cnet ? CNET_CSV_COLUMNS : MODBUS_CSV_COLUMNS);
