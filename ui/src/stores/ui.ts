import { create } from "zustand";

export type ViewId = "modbus_rtu" | "modbus_tcp" | "ls_cnet" | "script" | "settings";
export type ProtocolId = "modbus_rtu" | "modbus_tcp" | "ls_cnet";

export interface UiStore {
  view: ViewId;
  presetManagerOpen: boolean;
  presetManagerProtocol: ProtocolId | null;
  setView: (view: ViewId) => void;
  openPresetManager: (protocol?: ProtocolId) => void;
  closePresetManager: () => void;
}

// Not persisted: every start shows the Modbus RTU page.
export const useUiStore = create<UiStore>()((set) => ({
  view: "modbus_rtu",
  presetManagerOpen: false,
  presetManagerProtocol: null,
  setView: (view) => set({ view }),
  openPresetManager: (protocol) => set({ presetManagerOpen: true, presetManagerProtocol: protocol ?? null }),
  closePresetManager: () => set({ presetManagerOpen: false }),
}));
