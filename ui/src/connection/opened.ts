import { create } from "zustand";
import type { SessionId } from "../ipc/types";
import type { PageSettings } from "./store";

// The page settings each session was opened with. The fields stay editable
// while a session is open and take effect at the next connect, so what the
// screen says about the open session comes from here, not from the fields.

export const PAGE_OF: Record<SessionId, keyof PageSettings> = { modbus_rtu: "rtu", modbus_tcp: "tcp", ls_cnet: "cnet" };

interface OpenedStore {
  opened: Partial<{ [K in SessionId]: PageSettings[(typeof PAGE_OF)[K]] }>;
  remember: (sessionId: string, settings: PageSettings) => void;
  forget: (sessionId: string) => void;
}

const isPage = (id: string): id is SessionId => id in PAGE_OF;

export const useOpenedStore = create<OpenedStore>()((set) => ({
  opened: {},
  remember: (sessionId, settings) => {
    if (isPage(sessionId)) set((s) => ({ opened: { ...s.opened, [sessionId]: settings[PAGE_OF[sessionId]] } }));
  },
  forget: (sessionId) => {
    if (isPage(sessionId)) set((s) => ({ opened: { ...s.opened, [sessionId]: undefined } }));
  },
}));
