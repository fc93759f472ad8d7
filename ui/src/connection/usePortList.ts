import { useCallback, useEffect, useState } from "react";
import { listSerialPorts } from "../ipc/commands";
import type { PortListEntry } from "../ipc/types";

/**
 * The serial ports for one page's form: asked for each time the page is shown
 * and on the refresh button. A failed listing leaves the list as it was.
 */
export function usePortList(): { ports: PortListEntry[]; refresh: () => Promise<void> } {
  const [ports, setPorts] = useState<PortListEntry[]>([]);
  const refresh = useCallback(async () => {
    try {
      const listed = await listSerialPorts();
      if (Array.isArray(listed)) setPorts(listed);
    } catch {
      /* keep the previous list */
    }
  }, []);
  useEffect(() => {
    void refresh();
  }, [refresh]);
  return { ports, refresh };
}
