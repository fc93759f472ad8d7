import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import type { ConnectionState, Parity, SerialSettings, TcpFraming } from "../ipc/types";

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
  framing?: TcpFraming;
}

export type CpuType = "XGK" | "XGI" | "XGB" | "XGR" | "XEC";

export interface CnetSettings {
  mode: "master" | "slave";
  serial: SerialSettings;
  stationNo: number;
  cpuType: CpuType;
  useBcc: boolean;
  timeoutMs: number;
}

export interface ConnectionStore {
  runtime: Record<string, SessionRuntime>;
  rtu: RtuSettings;
  tcp: TcpSettings;
  cnet: CnetSettings;
  setRuntime: (sessionId: string, partial: Partial<SessionRuntime>) => void;
  patchRtu: (partial: Partial<RtuSettings>) => void;
  patchTcp: (partial: Partial<TcpSettings>) => void;
  patchCnet: (partial: Partial<CnetSettings>) => void;
}

export const CONNECTION_KEY = "ostrada-connection";

export const INITIAL_RUNTIME: SessionRuntime = { state: "disconnected", detail: null, clientCount: 0 };

const serial = (baudRate: number): SerialSettings => ({
  port: "",
  baudRate,
  dataBits: 8,
  parity: "none" as Parity,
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

export const useConnectionStore = create<ConnectionStore>()(
  persist(
    (set) => ({
      runtime: {
        modbus_rtu: INITIAL_RUNTIME,
        modbus_tcp: INITIAL_RUNTIME,
        ls_cnet: INITIAL_RUNTIME,
      },
      rtu: DEFAULT_RTU,
      tcp: DEFAULT_TCP,
      cnet: DEFAULT_CNET,
      setRuntime: (sessionId, partial) =>
        set((s) => ({
          runtime: { ...s.runtime, [sessionId]: { ...(s.runtime[sessionId] ?? INITIAL_RUNTIME), ...partial } },
        })),
      patchRtu: (partial) => set((s) => ({ rtu: { ...s.rtu, ...partial } })),
      patchTcp: (partial) => set((s) => ({ tcp: { ...s.tcp, ...partial } })),
      patchCnet: (partial) => set((s) => ({ cnet: { ...s.cnet, ...partial } })),
    }),
    {
      name: CONNECTION_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: ({ rtu, tcp, cnet }) => ({ rtu, tcp, cnet }),
      // Each stored page record replaces its default whole; the runtime is never restored.
      merge: (stored, current) => {
        if (!isRecord(stored)) return current;
        return {
          ...current,
          rtu: isRecord(stored.rtu) ? (stored.rtu as unknown as RtuSettings) : current.rtu,
          tcp: isRecord(stored.tcp) ? (stored.tcp as unknown as TcpSettings) : current.tcp,
          cnet: isRecord(stored.cnet) ? (stored.cnet as unknown as CnetSettings) : current.cnet,
        };
      },
    },
  ),
);
