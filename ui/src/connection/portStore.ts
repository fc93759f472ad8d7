import { create } from "zustand";
import { listSerialPorts } from "../ipc/commands";
import type { PortListEntry } from "../ipc/types";

/** The serial ports asked for as the start-up script began, for the page shown first. */
export interface PortsAtStart {
  /** Resolves with the ports once listed, with null when the listing failed. */
  done: Promise<PortListEntry[] | null>;
  /** The ports, once listed; null until then or when the listing failed. */
  ports: PortListEntry[] | null;
}

export interface PortStore {
  /** The start-up's listing until the page shown first has taken it; null after. */
  atStart: PortsAtStart | null;
  /** Asks for the ports for the page shown at start-up; settles once they are listed or the listing failed. */
  listAtStart: () => Promise<PortListEntry[] | null>;
  /** The start-up's listing is for the page shown first only: a page shown later lists afresh. */
  forgetAtStart: () => void;
}

// Each page's own list lives in its form (usePortList); only the start-up's
// listing, asked for before any page exists, is kept here.
export const usePortStore = create<PortStore>()((set, get) => ({
  atStart: null,
  listAtStart: () => {
    const done = listSerialPorts().then(
      (listed) => {
        if (!Array.isArray(listed)) return null;
        // A listing forgotten meanwhile stays forgotten.
        if (get().atStart?.done === done) set({ atStart: { done, ports: listed } });
        return listed;
      },
      () => null,
    );
    set({ atStart: { done, ports: null } });
    return done;
  },
  forgetAtStart: () => set({ atStart: null }),
}));
