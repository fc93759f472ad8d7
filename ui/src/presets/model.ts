// The preset JSON as the operator interface reads and writes it. A preset file
// may come from anywhere (an older version, a hand edit, an import), so the
// readers below never trust more than loading checked: a name and a protocol.
import { CpuTypes, isCpuType, type CpuType, type LsSizeType } from "../codecs/lsDevice";
import type { AddressBase, ModbusDataType, WordOrder } from "../codecs/modbusValues";
import type { ProtocolId } from "../stores/ui";

export type { ProtocolId };

export const PROTOCOL_IDS: readonly ProtocolId[] = ["modbus_rtu", "modbus_tcp", "ls_cnet"];

export const ProtocolLabels: Readonly<Record<ProtocolId, string>> = {
  modbus_rtu: "Modbus RTU",
  modbus_tcp: "Modbus TCP",
  ls_cnet: "LS Cnet",
};

export function isProtocolId(value: unknown): value is ProtocolId {
  return typeof value === "string" && (PROTOCOL_IDS as readonly string[]).includes(value);
}

/** The label of a protocol id; an id this version does not know is shown as it is. */
export function protocolLabel(protocol: unknown): string {
  return isProtocolId(protocol) ? ProtocolLabels[protocol] : String(protocol);
}

export interface ModbusSymbol {
  name: string;
  address: number;
  functionCode: number;
  dataType: ModbusDataType;
  count: number;
  scale: number;
  unit: string;
  watch: boolean;
}

export interface CnetSymbol {
  name: string;
  device: string;
  dataType: LsSizeType;
  watch: boolean;
}

export const newModbusSymbol = (): ModbusSymbol => ({
  name: "NEW_SYMBOL",
  address: 40001,
  functionCode: 3,
  dataType: "uint16",
  count: 1,
  scale: 1,
  unit: "",
  watch: false,
});

export const newCnetSymbol = (): CnetSymbol => ({ name: "NEW_SYMBOL", device: "%MW0", dataType: "word", watch: false });

export interface RtuPresetConnection {
  baud: number;
  dataBits: number;
  parity: "N" | "E" | "O";
  stopBits: number;
  slaveId: number;
  timeoutMs: number;
  retries: number;
}

export interface TcpPresetConnection {
  host: string;
  port: number;
  unitId: number;
  timeoutMs: number;
}

export interface CnetPresetConnection {
  baud: number;
  dataBits: number;
  parity: "N" | "E" | "O";
  stopBits: number;
  stationNo: number;
  cpuType: CpuType;
  useBcc: boolean;
  timeoutMs: number;
}

/**
 * A preset as stored. Only `presetName` and `protocol` are known to hold text;
 * everything else is as the file had it, unknown keys included, in its order.
 */
export interface Preset {
  presetName: string;
  protocol: string;
  manufacturer?: unknown;
  description?: unknown;
  version?: unknown;
  addressBase?: unknown;
  wordOrder?: unknown;
  connection?: unknown;
  symbols?: unknown;
  [key: string]: unknown;
}

export interface PresetEntry {
  preset: Preset;
  path: string;
  builtin: boolean;
}

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * A stored file's preset, or null. Both the name and the protocol must be
 * non-empty text: a number or an object there would break the list's sort and
 * every label, so such a file is left out like one without them.
 */
function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? value : null;
  } catch {
    return null;
  }
}

export function parseStoredPreset(text: string): Preset | null {
  const value = parseObject(text);
  if (!value) return null;
  const { presetName, protocol } = value;
  if (typeof presetName !== "string" || presetName === "") return null;
  if (typeof protocol !== "string" || protocol === "") return null;
  return value as Preset;
}

/** An importable preset, or null: nothing inside `connection` or `symbols` is looked at. */
export function validatePresetJson(text: string): Preset | null {
  const value = parseObject(text);
  if (!value) return null;
  if (typeof value.presetName !== "string") return null;
  if (!isProtocolId(value.protocol)) return null;
  if (typeof value.connection !== "object" || value.connection === null) return null;
  if (!Array.isArray(value.symbols)) return null;
  return value as Preset;
}

export function connectionTemplate(protocol: ProtocolId): RtuPresetConnection | TcpPresetConnection | CnetPresetConnection {
  switch (protocol) {
    case "modbus_rtu":
      return { baud: 9600, dataBits: 8, parity: "N", stopBits: 1, slaveId: 1, timeoutMs: 1000, retries: 1 };
    case "modbus_tcp":
      return { host: "192.168.0.10", port: 502, unitId: 1, timeoutMs: 1000 };
    case "ls_cnet":
      return { baud: 38400, dataBits: 8, parity: "N", stopBits: 1, stationNo: 0, cpuType: "XGB", useBcc: true, timeoutMs: 1000 };
  }
}

export function presetTemplate(protocol: ProtocolId, name: string): Preset {
  const head = { presetName: name.trim(), manufacturer: "", description: "", version: "1.0", protocol };
  const tail = { connection: connectionTemplate(protocol), symbols: [] };
  return protocol === "ls_cnet" ? { ...head, ...tail } : { ...head, addressBase: "plc", wordOrder: "big", ...tail };
}

/**
 * The most characters of a preset's or a symbol's name. Names are shown in
 * table cells, lists and file names; far below this a name is no longer read
 * as one. Typing stops at the bound, and an imported name (a preset file, a
 * symbol CSV) is cut to it.
 */
export const MAX_NAME_CHARS = 80;

/** The name cut to MAX_NAME_CHARS characters (whole code points). */
export function boundName(name: string): string {
  if (name.length <= MAX_NAME_CHARS) return name;
  const points = Array.from(name);
  return points.length <= MAX_NAME_CHARS ? name : points.slice(0, MAX_NAME_CHARS).join("");
}

/** An imported preset with its own name and its symbols' names cut to the bound; everything else as it came. */
export function boundPresetNames(preset: Preset): Preset {
  const symbols = Array.isArray(preset.symbols)
    ? preset.symbols.map((s) =>
        typeof s === "object" && s !== null && typeof (s as { name?: unknown }).name === "string"
          ? { ...s, name: boundName((s as { name: string }).name) }
          : s,
      )
    : preset.symbols;
  return { ...preset, presetName: boundName(preset.presetName), symbols };
}

/** The preset as file text: two-space indentation, keys in the object's order, non-ASCII as it is. */
export const presetJson = (preset: Preset): string => JSON.stringify(preset, null, 2);

export const clonePreset = (preset: Preset): Preset => JSON.parse(JSON.stringify(preset)) as Preset;

/** The default stem of exported files. */
export function fileStem(name: string): string {
  const stem = name.trim().replace(/[\\/:*?"<>|]+/g, "_").replace(/\s+/g, "_");
  return stem === "" ? "preset" : stem;
}

/**
 * The file name the back end gives a preset of that name in the preset folder.
 * Two names that differ only in punctuation share a file, and the second save
 * replaces the first; callers compare against this to keep both.
 */
export function presetFileName(name: string): string {
  let stem = name.replace(/[^\p{Alphabetic}\p{Nd}\p{Nl}\p{No}-]/gu, "_").replace(/^_+/, "");
  // The back end cuts a stem over 200 UTF-8 bytes to whole characters within them.
  const bytes = new TextEncoder().encode(stem);
  if (bytes.length > MAX_STEM_BYTES) {
    let cut = MAX_STEM_BYTES;
    while (cut > 0 && (bytes[cut] & 0xc0) === 0x80) cut--;
    stem = new TextDecoder().decode(bytes.subarray(0, cut));
  }
  stem = stem.replace(/_+$/, "");
  return `${stem === "" ? "preset" : stem}.json`;
}

const MAX_STEM_BYTES = 200;

const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/**
 * The listed preset that a save under `name` would replace, other than the
 * entry being saved itself (`own`): one of that exact name, or one whose file
 * the save would overwrite.
 */
export function presetNameClash(entries: readonly PresetEntry[], name: string, own?: PresetEntry | null): PresetEntry | null {
  const file = presetFileName(name);
  return (
    entries.find(
      (e) => e !== own && (e.preset.presetName === name || (!e.builtin && baseName(e.path) === file)),
    ) ?? null
  );
}

// --- Readers that tolerate a malformed preset ----------------------------------

/** The connection block as an object; anything else reads as an empty block. */
export function presetConnection(preset: Preset): Record<string, unknown> {
  return isPlainObject(preset.connection) ? preset.connection : {};
}

/** The symbol list as stored; a value that is not a list reads as no symbols. */
export function presetSymbolList(preset: Preset): unknown[] {
  return Array.isArray(preset.symbols) ? preset.symbols : [];
}

const text = (v: unknown, fallback = "") => (typeof v === "string" ? v : v === undefined || v === null ? fallback : String(v));
const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** One stored Modbus symbol with every field of its kind; missing or odd fields read as a new row's. */
export function readModbusSymbol(raw: unknown): ModbusSymbol {
  const r = isPlainObject(raw) ? raw : {};
  const base = newModbusSymbol();
  return {
    name: text(r.name),
    address: num(r.address, 0),
    functionCode: num(r.functionCode, base.functionCode),
    dataType: (typeof r.dataType === "string" ? r.dataType : base.dataType) as ModbusDataType,
    count: Math.max(1, num(r.count, 1)),
    scale: num(r.scale, 1),
    unit: text(r.unit),
    watch: r.watch === true,
  };
}

export function readCnetSymbol(raw: unknown): CnetSymbol {
  const r = isPlainObject(raw) ? raw : {};
  return {
    name: text(r.name),
    device: text(r.device),
    dataType: (typeof r.dataType === "string" ? r.dataType : "word") as LsSizeType,
    watch: r.watch === true,
  };
}

export const modbusSymbolsOf = (preset: Preset | null | undefined): ModbusSymbol[] =>
  preset ? presetSymbolList(preset).map(readModbusSymbol) : [];

export const cnetSymbolsOf = (preset: Preset | null | undefined): CnetSymbol[] =>
  preset ? presetSymbolList(preset).map(readCnetSymbol) : [];

/** The Modbus notation of a preset as the manager shows it ("plc"/"big" when absent). */
export function presetAddressBase(preset: Preset, fallback: AddressBase): AddressBase {
  return preset.addressBase === "plc" || preset.addressBase === "protocol" ? preset.addressBase : fallback;
}

export function presetWordOrder(preset: Preset, fallback: WordOrder): WordOrder {
  return preset.wordOrder === "big" || preset.wordOrder === "little" ? preset.wordOrder : fallback;
}

/**
 * The notation every screen reads a Modbus preset's addresses and words in
 * (the request panel, the Watch, the scenario runner): as the Preset Manager
 * shows it, "plc" and "big" when the preset names none, so one symbol is
 * read at one address everywhere. With no preset, typed addresses are the
 * protocol's own.
 */
export function modbusNotation(preset: Preset | null | undefined): { base: AddressBase; wordOrder: WordOrder } {
  if (!preset) return { base: "protocol", wordOrder: "big" };
  return { base: presetAddressBase(preset, "plc"), wordOrder: presetWordOrder(preset, "big") };
}

/** The CPU type of a Cnet preset as stored (text), or "" when there is none. */
export const presetCpuType = (preset: Preset): string => text(presetConnection(preset).cpuType);

/**
 * What is wrong with a listed preset, in the operator's words; empty for a
 * sound one. The manager shows these so the preset can be repaired or deleted.
 */
export function presetProblems(preset: Preset): string[] {
  const problems: string[] = [];
  if (!isProtocolId(preset.protocol)) problems.push(`알 수 없는 프로토콜입니다: ${preset.protocol}`);
  if (!isPlainObject(preset.connection)) problems.push("연결 설정(connection)이 객체가 아닙니다. 편집하면 새 객체로 바뀝니다.");
  if (!Array.isArray(preset.symbols)) problems.push("심볼(symbols)이 목록이 아닙니다. 편집하면 새 목록으로 바뀝니다.");
  else if (preset.symbols.some((s) => !isPlainObject(s))) problems.push("심볼 목록에 객체가 아닌 항목이 있습니다.");
  if (preset.protocol === "ls_cnet" && isPlainObject(preset.connection) && !isCpuType(preset.connection.cpuType)) {
    problems.push(`알 수 없는 CPU 기종입니다: ${text(preset.connection.cpuType, "(없음)")} (${CpuTypes.join(", ")} 중 하나)`);
  }
  return problems;
}

/**
 * Whether two JSON values would be written as the same text: same keys in the
 * same order, same values. Shared parts are skipped by reference, so comparing
 * an edited draft with the preset it was copied from costs what the edit
 * touched, not the size of the symbol map.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return JSON.stringify(a) === JSON.stringify(b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    if (a.length !== other.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameJson(a[i], other[i])) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (let i = 0; i < ka.length; i++) {
    if (ka[i] !== kb[i]) return false;
    if (!sameJson((a as Record<string, unknown>)[ka[i]], (b as Record<string, unknown>)[kb[i]])) return false;
  }
  return true;
}
