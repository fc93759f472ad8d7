import { useCallback, useEffect, useState } from "react";
import { listSerialPorts } from "../ipc/commands";
import type { PortListEntry } from "../ipc/types";
import { usePortStore } from "./portStore";

/**
 * The serial ports for one page's form: asked for each time the page is shown
 * and on the refresh button. The page shown first takes the start-up's
 * listing instead (drawn by its first render when it was in by then). A
 * failed listing leaves the list as it was.
 */
export function usePortList(): { ports: PortListEntry[]; refresh: () => Promise<void> } {
  const [ports, setPorts] = useState<PortListEntry[]>(() => usePortStore.getState().atStart?.ports ?? []);
  const refresh = useCallback(async () => {
    try {
      const listed = await listSerialPorts();
      if (Array.isArray(listed)) setPorts(listed);
    } catch {
      /* keep the previous list */
    }
  }, []);
  useEffect(() => {
    const { atStart: start, forgetAtStart } = usePortStore.getState();
    if (!start) {
      void refresh();
      return;
    }
    forgetAtStart();
    void start.done.then((listed) => listed && setPorts(listed));
  }, [refresh]);
  return { ports, refresh };
}
