import { encodeLsValue, lsHexDecimal, lsSizeTypeOf, nakText, parseLsDevice, validateLsDevice } from "../../codecs/lsDevice";
import type { CnetCommand, CnetRequest, CnetResponse } from "../../ipc/types";
import { formatMs } from "../../kit/text";
import type { Built } from "../modbus/modbusRequest";

// The Cnet request panel's inputs turned into one request, and a reply turned
// into its result line. Pure, so the timer and the button share one builder.

export const CnetCommands: readonly { value: CnetCommand; label: string }[] = [
  { value: "rss", label: "rSS · 개별 읽기" },
  { value: "rsb", label: "rSB · 연속 읽기" },
  { value: "wss", label: "wSS · 개별 쓰기" },
  { value: "wsb", label: "wSB · 연속 쓰기" },
  { value: "monitorRegister", label: "모니터 등록" },
  { value: "monitorExecute", label: "모니터 실행" },
];

export type RegisterMode = "rss" | "rsb";

export interface CnetFields {
  command: CnetCommand;
  devicesText: string;
  countText: string;
  valuesText: string;
  numberText: string;
  registerMode: RegisterMode;
}

/** The panel's fields as it is first shown. */
export const START_FIELDS: CnetFields = {
  command: "rss",
  devicesText: "",
  countText: "1",
  valuesText: "0",
  numberText: "0",
  registerMode: "rsb",
};

export const needsDevices = (command: CnetCommand): boolean => command !== "monitorExecute";

/** Whether the command reads a block from one start device with a count. */
export const needsCount = (command: CnetCommand, mode: RegisterMode): boolean =>
  command === "rsb" || command === "wsb" || (command === "monitorRegister" && mode === "rsb");

/** Which inputs the panel shows for a command: the devices as a list or as one start, a monitor number, the mode, a count, values. */
export interface CnetFieldLayout {
  devices: "list" | "start" | null;
  number: "register" | "execute" | null;
  mode: boolean;
  count: boolean;
  values: boolean;
}

export function cnetFieldLayout(command: CnetCommand, mode: RegisterMode): CnetFieldLayout {
  return {
    devices: !needsDevices(command) ? null : command === "rss" || command === "wss" ? "list" : "start",
    number: command === "monitorRegister" ? "register" : command === "monitorExecute" ? "execute" : null,
    mode: command === "monitorRegister",
    count: needsCount(command, mode),
    values: command === "wss" || command === "wsb",
  };
}

const SEPARATORS = /[\s,]+/;
const pieces = (text: string): string[] => text.split(SEPARATORS).filter((p) => p !== "");

/** The devices typed, trimmed pieces in order; sent as typed, not upper-cased. */
export const deviceList = (text: string): string[] => pieces(text);

/** The first device that fails validation, as "device: reason"; null when all pass or none is needed. */
export function deviceError(f: Pick<CnetFields, "command" | "devicesText">, cpuType: string): string | null {
  if (!needsDevices(f.command)) return null;
  for (const d of deviceList(f.devicesText)) {
    const e = validateLsDevice(d, cpuType);
    if (e) return `${d}: ${e}`;
  }
  return null;
}

/** The count text as a count: 1 for 0, negatives, an empty text or anything not a number. */
export function readCnetCount(text: string): number {
  const n = Number(text.trim());
  return Number.isNaN(n) || n === 0 ? 1 : Math.max(1, n);
}

/** The write values typed, or null when a piece is not a finite number. */
function writeValues(text: string): number[] | null {
  const out: number[] = [];
  for (const p of pieces(text)) {
    const n = Number(p);
    if (!Number.isFinite(n)) return null;
    out.push(n);
  }
  return out;
}

const sizeOf = (device: string) => lsSizeTypeOf(parseLsDevice(device)?.size ?? "W");

/** The highest monitor number a PLC registers and executes; a number that can be registered can be executed. */
export const MAX_MONITOR_NUMBER = 31;

function readNumber(text: string, max: number): number | null {
  const n = text.trim() === "" ? 0 : Number(text.trim());
  return Number.isInteger(n) && n >= 0 && n <= max ? n : null;
}

export function buildCnetRequest(f: CnetFields, stationNo: number, cpuType: string): Built<CnetRequest> {
  const count = readCnetCount(f.countText);
  const devices = deviceList(f.devicesText);
  if (needsDevices(f.command)) {
    if (devices.length === 0) return { error: "디바이스를 입력하세요" };
    const invalid = deviceError(f, cpuType);
    if (invalid) return { error: invalid };
  }
  const head = { stationNo, command: f.command };
  switch (f.command) {
    case "rss":
      return { request: { ...head, devices } };
    case "rsb":
      return { request: { ...head, device: devices[0], count } };
    case "wss": {
      const values = writeValues(f.valuesText);
      if (values === null || values.length < devices.length) return { error: "디바이스 수만큼 값이 필요합니다" };
      return { request: { ...head, devices, values: devices.map((d, i) => encodeLsValue(values[i], sizeOf(d))) } };
    }
    case "wsb": {
      const values = writeValues(f.valuesText);
      if (values === null || values.length < count) return { error: `${count}개의 값이 필요합니다` };
      const size = sizeOf(devices[0]);
      return { request: { ...head, device: devices[0], count, values: values.slice(0, count).map((v) => encodeLsValue(v, size)) } };
    }
    case "monitorRegister": {
      const regNo = readNumber(f.numberText, MAX_MONITOR_NUMBER);
      if (regNo === null) return { error: `등록 번호는 0~${MAX_MONITOR_NUMBER} 입니다` };
      return f.registerMode === "rss"
        ? { request: { ...head, regNo, registerMode: "rss", devices } }
        : { request: { ...head, regNo, registerMode: "rsb", device: devices[0], count } };
    }
    case "monitorExecute": {
      const regNo = readNumber(f.numberText, MAX_MONITOR_NUMBER);
      if (regNo === null) return { error: `실행 번호는 0~${MAX_MONITOR_NUMBER} 입니다` };
      return { request: { ...head, regNo } };
    }
  }
}

export interface ResultLine {
  tone: "ok" | "danger";
  text: string;
}

/** The result line of a reply; a value that is not hexadecimal is the decoding failure's text. */
export function describeCnetReply(reply: CnetResponse): ResultLine {
  if (reply.nakCode) return { tone: "danger", text: `NAK ${reply.nakCode} · ${nakText(reply.nakCode)}` };
  const time = formatMs(reply.elapsedMs);
  if (!reply.values || reply.values.length === 0) return { tone: "ok", text: `완료 · ${time}` };
  try {
    const shown = reply.values.map((v) => `${v}(${lsHexDecimal(v)})`).join(", ");
    return { tone: "ok", text: `${shown} · ${time}` };
  } catch (e) {
    return { tone: "danger", text: e instanceof Error ? e.message : String(e) };
  }
}
