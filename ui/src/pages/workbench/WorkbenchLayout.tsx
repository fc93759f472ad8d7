import type { ReactNode } from "react";
import { LogView } from "../../log/LogView";
import { WATCH_LINE_HEIGHT } from "./WatchRows";

export interface WorkbenchLayoutProps {
  sessionId: string;
  /** The side column's panels, top to bottom, each at its natural height. */
  side: ReactNode;
  /** The main column's top part: the request panel, or the simulator notice. */
  top?: ReactNode;
  /** The Watch, which shares the rest of the height with the log, 1.1 to 1.8. */
  watch?: ReactNode;
}

// The least the Watch and the log are given before the main column scrolls
// instead: the panel's header and border with the table's header and three
// whole rows, each as high as a Watch line, and four log rows of 22 px.
export const WATCH_MIN_HEIGHT = 2 + 44 + WATCH_LINE_HEIGHT + 3 * WATCH_LINE_HEIGHT;
export const LOG_MIN_HEIGHT = 2 + 44 + 4 * 22 + 6;

/** The frame of a protocol workbench: a 320 px side column beside the main column ending in the log. */
export function WorkbenchLayout({ sessionId, side, top, watch }: WorkbenchLayoutProps) {
  return (
    <div className="flex h-full min-h-0 gap-4" data-testid={`page-${sessionId}`}>
      {/* Contained: without it, drawn on the CPU, every change inside this
          scroller (a statistics tile, the status dot's pulse) repainted a
          band across the whole window. Its size comes from the row anyway. */}
      <aside className="flex w-[320px] shrink-0 flex-col gap-4 overflow-y-scroll [contain:strict] [&>*]:shrink-0">{side}</aside>
      {/* In a small window the column scrolls rather than squeezing the Watch
          and the log past use. Contained like the side column: its size comes
          from the row too. */}
      <div className="flex min-w-0 flex-1 flex-col gap-4 overflow-y-auto [contain:strict]" data-testid="workbench-main">
        {top && <div className="shrink-0">{top}</div>}
        {watch && (
          <div className="flex flex-col" style={{ flex: "1.1 1 0", minHeight: WATCH_MIN_HEIGHT }}>
            {watch}
          </div>
        )}
        <LogView sessionId={sessionId} style={{ flex: "1.8 1 0", minHeight: LOG_MIN_HEIGHT }} />
      </div>
    </div>
  );
}
