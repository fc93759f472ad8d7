import { create } from "zustand";
import type { DownloadDoneEvent } from "../ipc/types";

/** The download notice on screen: the newest download's end replaces the one before. */
export interface DownloadNotice extends DownloadDoneEvent {
  id: number;
}

export interface DownloadStore {
  notice: DownloadNotice | null;
  shown: number;
  show: (done: DownloadDoneEvent) => void;
  /** Takes the notice away, unless a newer one has replaced `id` meanwhile. */
  dismiss: (id: number) => void;
}

// Not persisted: a notice belongs to the moment.
export const useDownloadStore = create<DownloadStore>()((set) => ({
  notice: null,
  shown: 0,
  show: ({ path, error }) => set((s) => ({ shown: s.shown + 1, notice: { id: s.shown + 1, path, error } })),
  dismiss: (id) => set((s) => (s.notice?.id === id ? { notice: null } : s)),
}));
