// The symbol map as a CSV file, one layout per symbol record. An import never
// fails on content: every bad cell takes its default, so a sheet edited in a
// spreadsheet program always comes back as some list the operator can fix.
import { isLsSizeType } from "../codecs/lsDevice";
import { csvCell } from "../kit/text";
import { isModbusDataType, ModbusFunctions } from "../codecs/modbusValues";
import { boundName, type CnetSymbol, type ModbusSymbol } from "./model";

export const MODBUS_CSV_COLUMNS = ["name", "address", "functionCode", "dataType", "count", "scale", "unit", "watch"] as const;
export const CNET_CSV_COLUMNS = ["name", "device", "dataType", "watch"] as const;

export const CSV_BOM = "\uFEFF";

export { csvCell };

const csvText = (rows: string[][]): string => rows.map((r) => r.map(csvCell).join(",") + "\r\n").join("");

export function modbusSymbolsToCsv(symbols: readonly ModbusSymbol[]): string {
  return csvText([
    [...MODBUS_CSV_COLUMNS],
    ...symbols.map((s) => [s.name, String(s.address), String(s.functionCode), s.dataType, String(s.count), String(s.scale), s.unit, String(s.watch)]),
  ]);
}

export function cnetSymbolsToCsv(symbols: readonly CnetSymbol[]): string {
  return csvText([[...CNET_CSV_COLUMNS], ...symbols.map((s) => [s.name, s.device, s.dataType, String(s.watch)])]);
}

/** Rows of fields; quotes may open anywhere in a field, CR is dropped outside quotes, blank rows go. */
export function parseCsv(text: string): string[][] {
  const src = text.startsWith(CSV_BOM) ? text.slice(1) : text;
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  let pending = false; // something of the current row has been read
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (quoted) {
      if (c === '"') {
        if (src[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += c;
      continue;
    }
    if (c === '"') {
      quoted = true;
      pending = true;
    } else if (c === ",") {
      row.push(field);
      field = "";
      pending = true;
    } else if (c === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
      pending = false;
    } else if (c !== "\r") {
      field += c;
      pending = true;
    }
  }
  if (pending) {
    row.push(field);
    rows.push(row);
  }
  return rows.filter((r) => r.some((f) => f.trim() !== ""));
}

export function csvTruthy(field: string): boolean {
  return ["true", "1", "y", "yes", "on"].includes(field.trim().toLowerCase());
}

/** Names met more than once, trimmed; empty names do not count. */
export function duplicateNames(names: Iterable<string>): Set<string> {
  const seen = new Set<string>();
  const dup = new Set<string>();
  for (const raw of names) {
    const name = raw.trim();
    if (name === "") continue;
    if (seen.has(name)) dup.add(name);
    else seen.add(name);
  }
  return dup;
}

/** Each row as a record of the layout's columns, trimmed, found by header name when there is a header. */
function csvRecords<K extends string>(text: string, columns: readonly K[]): Record<K, string>[] {
  const rows = parseCsv(text);
  if (rows.length === 0) return [];
  const head = rows[0].map((f) => f.trim().toLowerCase());
  const hasHeader = head.includes("name");
  const index = columns.map((c, i) => (hasHeader ? head.indexOf(c.toLowerCase()) : i));
  return (hasHeader ? rows.slice(1) : rows)
    .map((r) => Object.fromEntries(columns.map((c, i) => [c, (index[i] >= 0 ? (r[index[i]] ?? "") : "").trim()])) as Record<K, string>)
    .filter((r) => r[columns[0]] !== "");
}

const leadingInt = (text: string): number | null => {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
};

const CODES = new Set<number>(ModbusFunctions.map((f) => f.code));

export function parseModbusSymbolCsv(text: string): ModbusSymbol[] {
  return csvRecords(text, MODBUS_CSV_COLUMNS).map((r) => {
    const code = r.functionCode === "" ? 3 : leadingInt(r.functionCode);
    const scale = parseFloat(r.scale);
    return {
      name: boundName(r.name),
      address: leadingInt(r.address) ?? 0,
      functionCode: code !== null && CODES.has(code) ? code : 3,
      dataType: isModbusDataType(r.dataType) ? r.dataType : "uint16",
      count: Math.max(1, leadingInt(r.count) ?? 1),
      scale: Number.isFinite(scale) ? scale : 1,
      unit: r.unit,
      watch: csvTruthy(r.watch),
    };
  });
}

export function parseCnetSymbolCsv(text: string): CnetSymbol[] {
  return csvRecords(text, CNET_CSV_COLUMNS).map((r) => ({
    name: boundName(r.name),
    device: r.device === "" ? "%MW0" : r.device.toUpperCase(),
    dataType: isLsSizeType(r.dataType) ? r.dataType : "word",
    watch: csvTruthy(r.watch),
  }));
}
