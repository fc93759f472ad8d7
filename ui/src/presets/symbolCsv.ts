// The symbol map as a CSV file, one layout per symbol record. A file that is
// not a symbol CSV at all (another header, another separator) is refused
// before anything is replaced; within a symbol CSV every bad cell takes its
// default, so a sheet edited in a spreadsheet program always comes back as
// some list the operator can fix.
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

const KEPT = "심볼 목록은 바뀌지 않았습니다.";

/**
 * Why a text is not a symbol CSV of the layout, or null when it is one. A
 * header (a first row holding "name") may order and case its columns as it
 * likes and leave some out, but holds no column the layout lacks; a sheet
 * without a header has the layout's columns in the export's order, its first
 * row a symbol with its address (or device) in the second column.
 */
export function symbolCsvProblem(text: string, columns: readonly string[]): string | null {
  const rows = parseCsv(text);
  const expected = columns.join(",");
  if (rows.length === 0) return `빈 파일입니다. ${KEPT}`;
  const first = rows[0];
  const head = first.map((f) => f.trim().toLowerCase());
  const known = new Set(columns.map((c) => c.toLowerCase()));
  if (first.length === 1 && /[;\t|]/.test(first[0])) {
    const sep = first[0].includes(";") ? "세미콜론(;)" : first[0].includes("\t") ? "탭" : "세로줄(|)";
    return `쉼표(,)로 구분된 CSV가 아닙니다: ${sep}으로 구분되어 있습니다. 쉼표로 구분해 저장한 뒤 다시 가져오세요. ${KEPT}`;
  }
  if (head.includes("name")) {
    const unknown = first.filter((_, i) => head[i] !== "" && !known.has(head[i])).map((f) => f.trim());
    if (unknown.length > 0)
      return `심볼 CSV의 머리글이 아닙니다: 모르는 열 ${unknown.join(", ")}. 머리글은 ${expected} 입니다. ${KEPT}`;
    return null;
  }
  if (first.length < 2 || first.length > columns.length)
    return `심볼 CSV가 아닙니다: 첫 줄에 머리글(${expected})이 없고, 열 ${first.length}개는 심볼 CSV의 ${columns.length}개와 다릅니다. ${KEPT}`;
  // Without a header the second column is the address (or the device), so a
  // first row of another program's column titles is told from data.
  const second = first[1].trim();
  const data = columns[1] === "device" ? second === "" || second.startsWith("%") : /^[+-]?\d/.test(second);
  if (!data) return `심볼 CSV가 아닙니다: 첫 줄이 머리글(${expected})도 심볼도 아닙니다. ${KEPT}`;
  return null;
}

/** The notice of an import whose file could not be read: a file that is not UTF-8 gets its remedy. */
export function importReadFailure(reasonText: string): string {
  if (reasonText.includes("not valid UTF-8"))
    return `가져오기 실패: UTF-8 텍스트 파일이 아닙니다. Excel에서 "다른 이름으로 저장"의 파일 형식을 "CSV UTF-8 (쉼표로 분리)"로 골라 저장한 뒤 다시 가져오세요. ${KEPT} (${reasonText})`;
  return `가져오기 실패: ${reasonText}`;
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
