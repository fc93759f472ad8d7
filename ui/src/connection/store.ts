import { create } from "zustand";
import type { ConnectionState, SerialSettings, TcpFraming } from "../ipc/types";

export interface SessionRuntime {
  state: ConnectionState;
  detail: string | null;
  clientCount: number;
}

export interface RtuSettings {
  mode: "master" | "slave";
  serial: SerialSettings;
  timeoutMs: number;
  retries: number;
  unitId: number;
}

export interface TcpSettings {
  mode: "client" | "server";
  host: string;
  port: number;
  unitId: number;
  timeoutMs: number;
  bindHost: string;
  serverPort: number;
  // Records written before framing existed lack it; they mean "mbap".
  framing?: TcpFraming;
}

export type CpuType = "XGK" | "XGI" | "XGB" | "XGR" | "XEC";
export const CPU_TYPES: readonly CpuType[] = ["XGK", "XGI", "XGB", "XGR", "XEC"];

export interface CnetSettings {
  mode: "master" | "slave";
  serial: SerialSettings;
  stationNo: number;
  cpuType: CpuType;
  useBcc: boolean;
  timeoutMs: number;
}

export interface PageSettings {
  rtu: RtuSettings;
  tcp: TcpSettings;
  cnet: CnetSettings;
}

export interface ConnectionStore extends PageSettings {
  runtime: Record<string, SessionRuntime>;
  setRuntime: (sessionId: string, partial: Partial<SessionRuntime>) => void;
  patchRtu: (partial: Partial<RtuSettings>) => void;
  patchTcp: (partial: Partial<TcpSettings>) => void;
  patchCnet: (partial: Partial<CnetSettings>) => void;
  /** Puts one page's settings back to their defaults (a page that cannot be drawn). */
  reset: (page: keyof PageSettings) => void;
}

export const CONNECTION_KEY = "ostrada-connection";
const RECORD_VERSION = 0;

export const INITIAL_RUNTIME: SessionRuntime = { state: "disconnected", detail: null, clientCount: 0 };

const serial = (baudRate: number): SerialSettings => ({
  port: "",
  baudRate,
  dataBits: 8,
  parity: "none",
  stopBits: 1,
});

export const DEFAULT_RTU: RtuSettings = { mode: "master", serial: serial(19200), timeoutMs: 1000, retries: 3, unitId: 1 };
export const DEFAULT_TCP: TcpSettings = {
  mode: "client",
  host: "127.0.0.1",
  port: 502,
  unitId: 1,
  timeoutMs: 1000,
  bindHost: "0.0.0.0",
  serverPort: 502,
  framing: "mbap",
};
export const DEFAULT_CNET: CnetSettings = {
  mode: "master",
  serial: serial(38400),
  stationNo: 0,
  cpuType: "XGB",
  useBcc: true,
  timeoutMs: 1000,
};

const DEFAULTS: PageSettings = { rtu: DEFAULT_RTU, tcp: DEFAULT_TCP, cnet: DEFAULT_CNET };

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

type FieldReader<T> = (stored: unknown, fallback: T) => T;

const oneOf =
  <T,>(allowed: readonly T[]): FieldReader<T> =>
  (v, fallback) =>
    allowed.includes(v as T) ? (v as T) : fallback;
const text: FieldReader<string> = (v, fallback) => (typeof v === "string" ? v : fallback);
// Any number the field could have stored: fractions and negatives are the back end's to judge.
const number: FieldReader<number> = (v, fallback) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const flag: FieldReader<boolean> = (v, fallback) => (typeof v === "boolean" ? v : fallback);

/**
 * A stored record read field by field against its defaults: a field that is
 * missing or not of its kind takes the default, the others are kept, and so
 * are keys this version does not know (a newer one may have written them). A
 * sound record therefore comes back exactly as stored.
 */
function readFields<T extends object>(stored: unknown, defaults: T, readers: { [K in keyof T]-?: FieldReader<T[K]> }): T {
  if (!isRecord(stored)) return defaults;
  const read: Record<string, unknown> = { ...stored };
  for (const key of Object.keys(readers) as (keyof T & string)[]) {
    const value = readers[key](stored[key], defaults[key]);
    if (value === undefined) delete read[key];
    else read[key] = value;
  }
  return read as T;
}

const serialReader =
  (defaults: SerialSettings): FieldReader<SerialSettings> =>
  (stored) =>
    readFields(stored, defaults, {
      port: text,
      baudRate: number,
      dataBits: oneOf<number>([7, 8]),
      parity: oneOf(["none", "even", "odd"] as const),
      stopBits: oneOf<number>([1, 2]),
    });

const readRtu = (stored: unknown): RtuSettings =>
  readFields(stored, DEFAULT_RTU, {
    mode: oneOf(["master", "slave"] as const),
    serial: serialReader(DEFAULT_RTU.serial),
    timeoutMs: number,
    retries: number,
    unitId: number,
  });

const readTcp = (stored: unknown): TcpSettings =>
  readFields(stored, DEFAULT_TCP, {
    mode: oneOf(["client", "server"] as const),
    host: text,
    port: number,
    unitId: number,
    timeoutMs: number,
    bindHost: text,
    serverPort: number,
    // Absent stays absent (it reads as "mbap"); anything but the two names is dropped.
    framing: (v) => oneOf<TcpFraming | undefined>(["mbap", "rtu"])(v, undefined),
  });

const readCnet = (stored: unknown): CnetSettings =>
  readFields(stored, DEFAULT_CNET, {
    mode: oneOf(["master", "slave"] as const),
    serial: serialReader(DEFAULT_CNET.serial),
    stationNo: number,
    cpuType: oneOf(CPU_TYPES),
    useBcc: flag,
    timeoutMs: number,
  });

/**
 * The page records found in a stored text. A sound stored page record
 * replaces its default whole; within one, a field of the wrong kind (an older
 * version's, a hand edit's) falls back to its default so that no page is
 * handed a value it cannot draw. A text that is not JSON, or that another
 * version wrote, is ignored.
 */
export function readConnectionRecord(text: string | null): Partial<PageSettings> {
  if (text === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isRecord(parsed) || parsed.version !== RECORD_VERSION || !isRecord(parsed.state)) return {};
  const state = parsed.state;
  const found: Partial<PageSettings> = {};
  if (state.rtu !== undefined) found.rtu = readRtu(state.rtu);
  if (state.tcp !== undefined) found.tcp = readTcp(state.tcp);
  if (state.cnet !== undefined) found.cnet = readCnet(state.cnet);
  return found;
}

/** The text stored for the page settings; the live session states are never part of it. */
export function writeConnectionRecord({ rtu, tcp, cnet }: PageSettings): string {
  return JSON.stringify({ state: { rtu, tcp, cnet }, version: RECORD_VERSION });
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function loadStored(): Partial<PageSettings> {
  try {
    return readConnectionRecord(storage()?.getItem(CONNECTION_KEY) ?? null);
  } catch {
    return {};
  }
}

const freshRuntime = (): Record<string, SessionRuntime> => ({
  modbus_rtu: INITIAL_RUNTIME,
  modbus_tcp: INITIAL_RUNTIME,
  ls_cnet: INITIAL_RUNTIME,
});

// Restored when the module loads, so the first paint already shows the stored settings.
export const useConnectionStore = create<ConnectionStore>()((set) => ({
  runtime: freshRuntime(),
  rtu: DEFAULT_RTU,
  tcp: DEFAULT_TCP,
  cnet: DEFAULT_CNET,
  ...loadStored(),
  setRuntime: (sessionId, partial) =>
    set((s) => ({
      runtime: { ...s.runtime, [sessionId]: { ...(s.runtime[sessionId] ?? INITIAL_RUNTIME), ...partial } },
    })),
  patchRtu: (partial) => set((s) => ({ rtu: { ...s.rtu, ...partial } })),
  patchTcp: (partial) => set((s) => ({ tcp: { ...s.tcp, ...partial } })),
  patchCnet: (partial) => set((s) => ({ cnet: { ...s.cnet, ...partial } })),
  reset: (page) => set({ [page]: DEFAULTS[page] }),
}));

useConnectionStore.subscribe((s) => {
  // A full or refused storage loses only the persistence, never the change itself.
  try {
    storage()?.setItem(CONNECTION_KEY, writeConnectionRecord(s));
  } catch {
    /* keep working from memory */
  }
});

/** The framing a Modbus TCP client uses for a stored record. */
export const tcpFraming = (tcp: TcpSettings): TcpFraming => tcp.framing ?? "mbap";
