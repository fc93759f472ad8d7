import { Eye, Pause, Play } from "lucide-react";
import { useMemo, useState } from "react";
import type { SessionId } from "../../ipc/types";
import { Badge, EmptyState, IconButton, Panel, joinClasses } from "../../kit";
import { useScrollViewport } from "../../log/useScrollViewport";
import { visibleRows } from "../../log/virtualWindow";
import { useWatch, type WatchElement, type WatchReader, type WatchRow } from "./useWatch";
import { CELL, WATCH_LINE_HEIGHT, WatchElementLine, WatchRowLine } from "./WatchRows";

export interface WatchPanelProps {
  sessionId: SessionId;
  /** How the page's protocol reads and shows the watched symbols. */
  reader: WatchReader;
  /** The session is live and the page is in master or client mode. */
  enabled: boolean;
  /** The unit id (Modbus) or the station number (LS Cnet) the reads go to. */
  target: number;
  className?: string;
}

/** "실시간 감시 · Watch": the active preset's watched symbols, read over and over while the session is live. */
export function WatchPanel({ sessionId, reader, enabled, target, className }: WatchPanelProps) {
  const [paused, setPaused] = useState(false);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const { rows, intervalMs, symbolCount } = useWatch({ sessionId, reader, enabled, paused, target });
  const polling = enabled && !paused;
  const toggle = (name: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (!next.delete(name)) next.add(name);
      return next;
    });

  return (
    <Panel
      className={joinClasses("min-h-0 flex-1", className)}
      title="실시간 감시 · Watch"
      // Contained like the side column: the values change every cycle.
      bodyClassName="p-0 overflow-hidden [contain:strict]"
      actions={
        <>
          <Badge tone={polling ? "success" : "neutral"} data-testid="watch-interval">{`${intervalMs}ms`}</Badge>
          <IconButton
            size="sm"
            label={paused ? "감시 재개" : "감시 일시정지"}
            active={paused}
            disabled={!enabled}
            onClick={() => setPaused((p) => !p)}
          >
            {paused ? <Play size={14} /> : <Pause size={14} />}
          </IconButton>
        </>
      }
    >
      {symbolCount === 0 ? (
        <EmptyState
          icon={<Eye size={24} />}
          title="감시할 심볼이 없습니다"
          hint="Preset 관리에서 심볼의 watch 옵션을 켜면 여기에서 실시간으로 값을 확인할 수 있습니다."
        />
      ) : (
        <WatchTable sessionId={sessionId} rows={rows} open={open} onToggle={toggle} />
      )}
    </Panel>
  );
}

const OVERSCAN_LINES = 8;

/**
 * The table of watched symbols. A preset may watch thousands: only the lines
 * in view (and a few more) are drawn, the rest stand as the height of two
 * spacer rows, so choosing such a preset or a cycle's update costs a screenful.
 */
function WatchTable({ sessionId, rows, open, onToggle }: { sessionId: SessionId; rows: WatchRow[]; open: ReadonlySet<string>; onToggle: (name: string) => void }) {
  const { scroller, top, setTop, height } = useScrollViewport(true);
  const lines = useMemo(() => {
    const out: { row: WatchRow; el: WatchElement | null }[] = [];
    for (const row of rows) {
      out.push({ row, el: null });
      if (row.count > 1 && open.has(row.name)) for (const el of row.elements) out.push({ row, el });
    }
    return out;
  }, [rows, open]);
  // The header row stands above the lines, so the offset is taken below it.
  const { first, end } = visibleRows(Math.max(0, top - WATCH_LINE_HEIGHT), height, lines.length, WATCH_LINE_HEIGHT, OVERSCAN_LINES);
  const drawn = [];
  for (let i = first; i < end; i++) {
    const { row, el } = lines[i];
    drawn.push(
      el === null ? (
        <WatchRowLine key={`${row.name}#${row.changeSeq}`} row={row} open={open.has(row.name)} onToggle={() => onToggle(row.name)} />
      ) : (
        <WatchElementLine key={`${row.name}[${el.index}]#${row.changeSeq}`} row={row} el={el} />
      ),
    );
  }
  return (
    <div ref={scroller} className="h-full overflow-auto" onScroll={(e) => setTop(e.currentTarget.scrollTop)} data-testid="watch-scroller">
      <table data-selectable data-testid="watch-table" className="w-full border-collapse text-[12px]">
        <thead className="sticky top-0 z-[1] bg-surface-1">
          <tr className="h-8 border-b border-border-default text-left text-[11px] text-fg-faint">
            <th className={joinClasses(CELL, "font-medium")}>심볼</th>
            <th className={joinClasses(CELL, "font-medium")}>{sessionId === "ls_cnet" ? "디바이스" : "주소"}</th>
            <th className={joinClasses(CELL, "text-right font-medium")}>현재값</th>
            <th className={joinClasses(CELL, "text-right font-medium")}>이전값</th>
            <th className={joinClasses(CELL, "font-medium")}>변경시각</th>
          </tr>
        </thead>
        <tbody>
          {first > 0 && <tr aria-hidden style={{ height: first * WATCH_LINE_HEIGHT }} />}
          {drawn}
          {end < lines.length && <tr aria-hidden style={{ height: (lines.length - end) * WATCH_LINE_HEIGHT }} />}
        </tbody>
      </table>
    </div>
  );
}
