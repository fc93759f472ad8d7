import { create } from "zustand";
import type { CommDirection, CommLogEvent } from "../ipc/types";
import { MIN_LOG_LINES } from "./settings";

export interface LogEntry {
  id: number;
  direction: CommDirection;
  hex: string | null;
  message: string | null;
  timestampMs: number;
  elapsedMs: number | null;
}

export interface SessionLog {
  entries: LogEntry[];
}

/**
 * The communication log of the three protocol sessions. The shell feeds it one
 * batch per session and animation frame; the Settings page drives its cap and
 * auto-scroll. Statistics and the log view build on this record.
 */
export interface LogStore {
  sessions: Record<string, SessionLog>;
  maxLines: number;
  autoScroll: boolean;
  appendBatch: (sessionId: string, events: CommLogEvent[]) => void;
  setMaxLines: (n: number) => void;
  setAutoScroll: (on: boolean) => void;
}

let nextId = 1;

export const useLogStore = create<LogStore>()((set) => ({
  sessions: {
    modbus_rtu: { entries: [] },
    modbus_tcp: { entries: [] },
    ls_cnet: { entries: [] },
  },
  maxLines: 10000,
  autoScroll: true,
  appendBatch: (sessionId, events) =>
    set((s) => {
      const old = s.sessions[sessionId]?.entries ?? [];
      const added = events.map<LogEntry>((e) => ({
        id: nextId++,
        direction: e.direction,
        hex: e.hex ?? null,
        message: e.message ?? null,
        timestampMs: e.timestampMs,
        elapsedMs: e.elapsedMs ?? null,
      }));
      let entries = old.concat(added);
      if (entries.length > s.maxLines) entries = entries.slice(entries.length - s.maxLines);
      return { sessions: { ...s.sessions, [sessionId]: { ...s.sessions[sessionId], entries } } };
    }),
  setMaxLines: (n) => set({ maxLines: Math.max(MIN_LOG_LINES, n) }),
  setAutoScroll: (autoScroll) => set({ autoScroll }),
}));
