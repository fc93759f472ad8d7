import { ChevronRight } from "lucide-react";
import { Badge, Tooltip, formatClock, joinClasses } from "../../kit";
import type { WatchElement, WatchRow } from "./useWatch";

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

export const CELL = "px-3 py-1.5 whitespace-nowrap";
/** Every line of the table is this high (h-8), so the lines in view are computed, never measured. */
export const WATCH_LINE_HEIGHT = 32;
const LINE = "h-8";

/** A symbol's name in a cell: cut with an ellipsis at the column's bound, whole on hover, its direction marks kept inside. */
function Name({ text, className }: { text: string; className?: string }) {
  return (
    <span title={text} className={joinClasses("user-text block max-w-[16rem] min-w-0 truncate", className)}>
      {text}
    </span>
  );
}

/** The line of one watched symbol (a multi-value symbol's head, which opens and closes its elements). */
export function WatchRowLine({ row, open, onToggle }: { row: WatchRow; open: boolean; onToggle: () => void }) {
  // The change count is part of the identity: a changed row is drawn anew and its fade plays once.
  const changed = row.changeSeq > 0 ? "watch-changed" : undefined;
  const time = row.changedAt === null ? DASH : formatClock(row.changedAt);
  if (row.count <= 1)
    return (
      <tr className={joinClasses(LINE, changed)} data-watch-row={row.name}>
        <td className={joinClasses(CELL, "font-medium text-primary")}>
          <Name text={row.name} />
        </td>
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
    <tr
      className={joinClasses(LINE, "cursor-pointer hover:bg-surface-2", changed)}
      data-watch-row={row.name}
      aria-expanded={open}
      onClick={onToggle}
    >
      <td className={CELL}>
        <span className="flex min-w-0 items-center gap-1.5">
          <ChevronRight size={13} className={joinClasses("shrink-0 text-fg-faint transition-transform", open && "rotate-90")} />
          <Name text={row.name} className="font-medium text-primary" />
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
  );
}

/** One element of an open multi-value symbol. */
export function WatchElementLine({ row, el }: { row: WatchRow; el: WatchElement }) {
  const differs = row.error === null && el.current !== null && el.previous !== null && el.current !== el.previous;
  return (
    <tr className={joinClasses(LINE, "bg-surface-2/40", differs && "watch-changed")} data-watch-element={`${row.name}[${el.index}]`}>
      <td className={joinClasses(CELL, "pl-9 text-fg-secondary")}>
        <span className="flex min-w-0">
          <Name text={row.name} />
          <span className="shrink-0">{`[${el.index}]`}</span>
        </span>
      </td>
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
}
