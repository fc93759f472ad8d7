import type { ReactNode } from "react";
import { LogView } from "../../log/LogView";

export interface WorkbenchLayoutProps {
  sessionId: string;
  /** The side column's panels, top to bottom, each at its natural height. */
  side: ReactNode;
  /** The main column's top part: the request panel, or the simulator notice. */
  top?: ReactNode;
  /** The Watch, which shares the rest of the height with the log, 1.1 to 1.8. */
  watch?: ReactNode;
}

/** The frame of a protocol workbench: a 320 px side column beside the main column ending in the log. */
export function WorkbenchLayout({ sessionId, side, top, watch }: WorkbenchLayoutProps) {
  return (
    <div className="flex h-full min-h-0 gap-4" data-testid={`page-${sessionId}`}>
      {/* Contained: without it, drawn on the CPU, every change inside this
          scroller (a statistics tile, the status dot's pulse) repainted a
          band across the whole window. Its size comes from the row anyway. */}
      <aside className="flex w-[320px] shrink-0 flex-col gap-4 overflow-y-scroll [contain:strict] [&>*]:shrink-0">{side}</aside>
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        {top && <div className="shrink-0">{top}</div>}
        {watch && <div className="flex min-h-0 flex-col" style={{ flex: "1.1 1 0" }}>{watch}</div>}
        <LogView sessionId={sessionId} style={{ flex: "1.8 1 0" }} />
      </div>
    </div>
  );
}
