import { useCallback, useEffect, useState } from "react";
import { listSerialPorts } from "../ipc/commands";
import type { PortListEntry } from "../ipc/types";

interface Listing {
  done: Promise<void>;
  /** The ports, once listed; null until then or when the listing failed. */
  ports: PortListEntry[] | null;
}

// The first view's listing, asked for as the start-up script begins: the
// first render waits a little for it, so that the form is drawn with its
// ports rather than drawn again when they come.
let atStart: Listing | null = null;

/** Asks for the ports for the page shown at start-up; resolves once they are listed or the listing failed. */
export function listPortsAtStart(): Promise<void> {
  const listing: Listing = { done: Promise.resolve(), ports: null };
  listing.done = listSerialPorts().then(
    (listed) => void (Array.isArray(listed) && (listing.ports = listed)),
    () => undefined,
  );
  atStart = listing;
  return listing.done;
}

/** The start-up's listing is for the page shown first only; a page shown later lists afresh. */
export function forgetPortsAtStart(): void {
  atStart = null;
}

/**
 * The serial ports for one page's form: asked for each time the page is shown
 * and on the refresh button. A failed listing leaves the list as it was.
 */
export function usePortList(): { ports: PortListEntry[]; refresh: () => Promise<void> } {
  const [ports, setPorts] = useState<PortListEntry[]>(() => atStart?.ports ?? []);
  const refresh = useCallback(async () => {
    try {
      const listed = await listSerialPorts();
      if (Array.isArray(listed)) setPorts(listed);
    } catch {
      /* keep the previous list */
    }
  }, []);
  useEffect(() => {
    const start = atStart;
    atStart = null;
    if (!start) {
      void refresh();
      return;
    }
    // This showing's listing is the start-up's (drawn already when it was in before the render).
    void start.done.then(() => start.ports && setPorts(start.ports));
  }, [refresh]);
  return { ports, refresh };
}
