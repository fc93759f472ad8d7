import { ChevronRight, Eye, Pause, Play } from "lucide-react";
import { Fragment, useState } from "react";
import type { SessionId } from "../../ipc/types";
import { Badge, EmptyState, IconButton, Panel, Tooltip, formatClock, joinClasses } from "../../kit";
import { useWatch, type WatchReader, type WatchRow } from "./useWatch";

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

const DASH = "—";

function ValueCell({ value, error, bold }: { value: string | null; error: string | null; bold?: boolean }) {
  if (error !== null)
    return (
      <Tooltip content={error}>
        <span tabIndex={0} className="cursor-help font-medium text-danger" data-error={error}>
          오류
        </span>
      </Tooltip>
    );
  return <span className={joinClasses("font-mono", bold && "font-semibold text-fg")}>{value ?? DASH}</span>;
}

const CELL = "px-3 py-1.5 whitespace-nowrap";

function Rows({ row, open, onToggle }: { row: WatchRow; open: boolean; onToggle: () => void }) {
  // The change count is part of the identity: a changed row is drawn anew and its fade plays once.
  const changed = row.changeSeq > 0 ? "watch-changed" : undefined;
  const time = row.changedAt === null ? DASH : formatClock(row.changedAt);
  if (row.count <= 1)
    return (
      <tr key={`${row.name}#${row.changeSeq}`} className={changed} data-watch-row={row.name}>
        <td className={joinClasses(CELL, "font-medium text-primary")}>{row.name}</td>
        <td className={joinClasses(CELL, "font-mono text-fg-secondary")}>{row.location}</td>
        <td className={joinClasses(CELL, "text-right")} data-cell="current">
          <ValueCell value={row.current} error={row.error} bold />
        </td>
        <td className={joinClasses(CELL, "text-right font-mono text-fg-secondary")} data-cell="previous">
          {row.previous ?? DASH}
        </td>
        <td className={joinClasses(CELL, "font-mono text-fg-faint")} data-cell="time">
          {time}
        </td>
      </tr>
    );
  const first = row.elements[0]?.current ?? null;
  return (
    <Fragment>
      <tr
        key={`${row.name}#${row.changeSeq}`}
        className={joinClasses("cursor-pointer hover:bg-surface-2", changed)}
        data-watch-row={row.name}
        aria-expanded={open}
        onClick={onToggle}
      >
        <td className={CELL}>
          <span className="flex items-center gap-1.5">
            <ChevronRight size={13} className={joinClasses("shrink-0 text-fg-faint transition-transform", open && "rotate-90")} />
            <span className="font-medium text-primary">{row.name}</span>
            <Badge>{row.count}</Badge>
          </span>
        </td>
        <td className={joinClasses(CELL, "font-mono text-fg-secondary")}>{row.location}</td>
        <td className={joinClasses(CELL, "text-right")} data-cell="current">
          {row.error !== null ? (
            <ValueCell value={null} error={row.error} />
          ) : (
            <span className="font-mono font-semibold text-fg">{`${first ?? DASH} …`}</span>
          )}
        </td>
        <td className={joinClasses(CELL, "text-right font-mono text-fg-secondary")} data-cell="previous">
          {DASH}
        </td>
        <td className={joinClasses(CELL, "font-mono text-fg-faint")} data-cell="time">
          {time}
        </td>
      </tr>
      {open &&
        row.elements.map((el) => {
          const differs = row.error === null && el.current !== null && el.previous !== null && el.current !== el.previous;
          return (
            <tr
              key={`${row.name}[${el.index}]#${row.changeSeq}`}
              className={joinClasses("bg-surface-2/40", differs && "watch-changed")}
              data-watch-element={`${row.name}[${el.index}]`}
            >
              <td className={joinClasses(CELL, "pl-9 text-fg-secondary")}>{`${row.name}[${el.index}]`}</td>
              <td className={joinClasses(CELL, "font-mono text-fg-secondary")}>{el.location}</td>
              <td className={joinClasses(CELL, "text-right")} data-cell="current">
                <ValueCell value={el.current} error={row.error} />
              </td>
              <td className={joinClasses(CELL, "text-right font-mono text-fg-secondary")} data-cell="previous">
                {el.previous ?? DASH}
              </td>
              <td className={CELL} />
            </tr>
          );
        })}
    </Fragment>
  );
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
      className={joinClasses("h-full", className)}
      title="실시간 감시 · Watch"
      // Contained like the side column: the values change every cycle.
      bodyClassName="p-0 overflow-auto [contain:strict]"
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
        <table data-selectable data-testid="watch-table" className="w-full border-collapse text-[12px]">
          <thead className="sticky top-0 z-[1] bg-surface-1">
            <tr className="border-b border-border-default text-left text-[11px] text-fg-faint">
              <th className={joinClasses(CELL, "font-medium")}>심볼</th>
              <th className={joinClasses(CELL, "font-medium")}>{sessionId === "ls_cnet" ? "디바이스" : "주소"}</th>
              <th className={joinClasses(CELL, "text-right font-medium")}>현재값</th>
              <th className={joinClasses(CELL, "text-right font-medium")}>이전값</th>
              <th className={joinClasses(CELL, "font-medium")}>변경시각</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <Rows key={`${row.name}#${row.changeSeq}`} row={row} open={open.has(row.name)} onToggle={() => toggle(row.name)} />
            ))}
          </tbody>
        </table>
      )}
    </Panel>
  );
}
