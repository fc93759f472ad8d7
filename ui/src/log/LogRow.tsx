import { memo } from "react";
import { joinClasses } from "../kit";
import { formatClock, formatHexSpaced, formatMs, hexToAscii } from "../kit/text";
import type { CommDirection } from "../ipc/types";
import type { DisplayMode, LogEntry, LogFilter } from "../stores/log";

// A row's classes are made once per direction, not merged again for every
// row of every frame.
const tagOf = (tag: string, colour: string) => ({
  tag,
  tagClass: joinClasses("w-[34px] shrink-0 text-center text-[10px] font-semibold", colour),
  dataClass: joinClasses("min-w-0 flex-1 truncate", colour),
});
const TAGS: Record<CommDirection, { tag: string; tagClass: string; dataClass: string }> = {
  tx: tagOf("TX", "text-log-tx"),
  rx: tagOf("RX", "text-log-rx"),
  error: tagOf("ERR", "text-log-err"),
  info: tagOf("INF", "text-log-info"),
};

/** What a row shows as its data in a display mode. */
export function rowText(entry: LogEntry, mode: DisplayMode): string {
  if (!entry.hex) return entry.message ?? "";
  if (mode === "ascii") return hexToAscii(entry.hex);
  if (mode === "mixed") return `${formatHexSpaced(entry.hex)}   ${hexToAscii(entry.hex)}`;
  return formatHexSpaced(entry.hex);
}

// The line for entries not shown stands for every direction, so every filter keeps it.
export function filterEntries(entries: LogEntry[], filter: LogFilter): LogEntry[] {
  return filter === "all" ? entries : entries.filter((e) => e.direction === filter || e.skipped !== undefined);
}

// Rows sit in normal flow inside one block placed at the first drawn row, so
// a row's element depends only on its entry: when the cap drops the oldest
// entries every index moves, and rows placed one by one would all be drawn
// again each batch instead of only the new ones. A row's texts are made when
// it is drawn: a flood brings far more entries a batch than the view shows.
const ROW_CLASS = "flex h-[22px] items-center gap-2 pl-3 font-mono text-[11.5px] whitespace-nowrap [contain:strict]";
// Only an rx row has a reply time; the others keep its column (64 px and the
// gap before it) as padding, one box fewer to lay out.
const ROW_WITH_TIME = joinClasses(ROW_CLASS, "pr-3");
const ROW_WITHOUT_TIME = joinClasses(ROW_CLASS, "pr-[84px]");

export const Row = memo(function Row({ entry, mode }: { entry: LogEntry; mode: DisplayMode }) {
  const tag = TAGS[entry.direction] ?? TAGS.info;
  const timed = entry.direction === "rx";
  return (
    <div className={timed ? ROW_WITH_TIME : ROW_WITHOUT_TIME} data-direction={entry.direction}>
      <span className="w-[92px] shrink-0 text-fg-faint">{formatClock(entry.timestampMs)}</span>
      <span className={tag.tagClass}>{tag.tag}</span>
      <span className={tag.dataClass} data-role="data">
        {rowText(entry, mode)}
      </span>
      {timed && <span className="w-16 shrink-0 text-right text-fg-secondary">{formatMs(entry.elapsedMs)}</span>}
    </div>
  );
});

