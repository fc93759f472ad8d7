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

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/**
 * The page records found in a stored text. A stored page record replaces its
 * default whole (an older record must not be patched up field by field into
 * something it never was); a text that is not JSON, or that another version
 * wrote, is ignored.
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
  if (isRecord(state.rtu)) found.rtu = state.rtu as unknown as RtuSettings;
  if (isRecord(state.tcp)) found.tcp = state.tcp as unknown as TcpSettings;
  if (isRecord(state.cnet)) found.cnet = state.cnet as unknown as CnetSettings;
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
