import { Download, ScrollText, Trash2 } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useMemo, useReducer, useRef, type CSSProperties } from "react";
import { IconButton, joinClasses, SegmentedControl, Switch } from "../kit";
import { formatHexSpaced, hexToAscii } from "../kit/text";
import type { CommDirection } from "../ipc/types";
import { useLogStore, type DisplayMode, type LogEntry, type LogFilter } from "../stores/log";
import { logCsv, logCsvName } from "./csv";
import { downloadText } from "./download";
import { ROW_HEIGHT, visibleRows } from "./virtualWindow";
import { useScrollViewport } from "./useScrollViewport";

const MODE_OPTIONS: { value: DisplayMode; label: string }[] = [
  { value: "hex", label: "HEX" },
  { value: "ascii", label: "ASCII" },
  { value: "mixed", label: "Mixed" },
];

const FILTER_OPTIONS: { value: LogFilter; label: string }[] = [
  { value: "all", label: "ALL" },
  { value: "tx", label: "TX" },
  { value: "rx", label: "RX" },
  { value: "error", label: "ERR" },
];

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

const NO_ENTRIES: LogEntry[] = [];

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
// again each batch instead of only the new ones.
const ROW_CLASS = "flex h-[22px] items-center gap-2 px-3 font-mono text-[11.5px] whitespace-nowrap [contain:strict]";

const Row = memo(function Row({ entry, mode }: { entry: LogEntry; mode: DisplayMode }) {
  const tag = TAGS[entry.direction] ?? TAGS.info;
  return (
    <div className={ROW_CLASS} data-direction={entry.direction}>
      <span className="w-[92px] shrink-0 text-fg-faint">{entry.clock}</span>
      <span className={tag.tagClass}>{tag.tag}</span>
      <span className={tag.dataClass} data-role="data">
        {mode === "hex" ? entry.text : rowText(entry, mode)}
      </span>
      <span className="w-16 shrink-0 text-right text-fg-secondary">{entry.elapsedText}</span>
    </div>
  );
});

// The header's controls change only with their own settings, not with every
// batch of entries, so they are kept out of the per-frame redraw.
const LogModeControls = memo(function LogModeControls({ displayMode, filter }: { displayMode: DisplayMode; filter: LogFilter }) {
  const { setDisplayMode, setFilter } = useLogStore.getState();
  return (
    <>
      <h2 className="section-label flex shrink-0 items-center gap-1.5">
        <ScrollText size={13} /> 통신 로그
      </h2>
      <SegmentedControl<DisplayMode> aria-label="표시 형식" size="sm" value={displayMode} onChange={setDisplayMode} options={MODE_OPTIONS} />
      <SegmentedControl<LogFilter> aria-label="필터" size="sm" value={filter} onChange={setFilter} options={FILTER_OPTIONS} />
    </>
  );
});

const LogActions = memo(function LogActions({
  sessionId,
  autoScroll,
  empty,
  onExport,
}: {
  sessionId: string;
  autoScroll: boolean;
  empty: boolean;
  onExport: () => void;
}) {
  const { setAutoScroll, clear } = useLogStore.getState();
  return (
    <>
      <label className="flex shrink-0 items-center gap-2 text-[12px] text-fg-secondary">
        <Switch checked={autoScroll} onChange={setAutoScroll} aria-label="자동 스크롤" />
        자동 스크롤
      </label>
      <IconButton label="로그 지우기" size="sm" onClick={() => clear(sessionId)}>
        <Trash2 size={14} />
      </IconButton>
      <IconButton label="CSV 내보내기" size="sm" disabled={empty} onClick={onExport}>
        <Download size={14} />
      </IconButton>
    </>
  );
});

export function LogView({ sessionId, className, style }: { sessionId: string; className?: string; style?: CSSProperties }) {
  const entries = useLogStore((s) => s.sessions[sessionId]?.entries ?? NO_ENTRIES);
  const displayMode = useLogStore((s) => s.displayMode);
  const filter = useLogStore((s) => s.filter);
  const autoScroll = useLogStore((s) => s.autoScroll);

  const filtered = useMemo(() => filterEntries(entries, filter), [entries, filter]);
  const count = filtered.length;

  // An empty log draws no rows, so its height can wait for the first layout.
  const { scroller, top, setTop, height } = useScrollViewport(count > 0);

  // Back to the bottom whenever the count changes, auto-scroll is switched on
  // or the mode changes; the new offset is taken at once so that the rows of
  // the bottom are drawn in the same paint.
  const scrolledAt = useRef(-1);
  const drawnAt = useRef(0);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!autoScroll || !el) return;
    // Nothing to scroll: an empty log mounts (and starts the page) without
    // reading the layout back.
    if (count === 0 && top === 0 && scrolledAt.current === -1) return;
    el.scrollTop = el.scrollHeight;
    scrolledAt.current = count;
    setTop(el.scrollTop);
    // The rows were drawn for an offset the scroll did not reach after all.
    if (el.scrollTop === top && el.scrollTop !== drawnAt.current) redraw();
  }, [count, autoScroll, displayMode]);

  // A new count under auto-scroll is drawn where the effect above is about to
  // scroll (the bottom), so a batch of entries costs one set of rows, not a
  // set at the old offset followed by one at the new.
  const bottom = Math.max(0, count * ROW_HEIGHT - height);
  const shownTop = autoScroll && count !== scrolledAt.current ? bottom : top;
  drawnAt.current = shownTop;
  const { first, end } = visibleRows(shownTop, height, count);
  const rows = [];
  for (let i = first; i < end; i++)
    rows.push(<Row key={filtered[i].id} entry={filtered[i]} mode={displayMode} />);

  // Read at the click, so the memoised buttons need not follow every batch.
  const current = useRef(filtered);
  current.current = filtered;
  const exportCsv = useCallback(
    () => downloadText(logCsvName(sessionId), logCsv(current.current), "text/csv;charset=utf-8"),
    [sessionId],
  );

  return (
    <section className={joinClasses("panel flex min-h-0 flex-col", className)} style={style} data-testid="log-view">
      <header className="flex h-11 shrink-0 items-center gap-3 border-b border-border-default px-4">
        <LogModeControls displayMode={displayMode} filter={filter} />
        <div className="flex-1" />
        <span className="shrink-0 font-mono text-[11px] text-fg-faint" data-testid="log-count">
          {count}줄
        </span>
        <LogActions sessionId={sessionId} autoScroll={autoScroll} empty={count === 0} onExport={exportCsv} />
      </header>
      <div
        ref={scroller}
        data-selectable
        data-testid="log-body"
        // Contained: the rows that change every frame are laid out and drawn
        // without looking at (or invalidating) the rest of the page.
        className="relative min-h-0 flex-1 overflow-auto [contain:strict]"
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}
      >
        {count === 0 ? (
          <div className="flex h-full items-center justify-center text-[12px] text-fg-faint">로그가 없습니다.</div>
        ) : (
          <div className="relative" style={{ height: count * ROW_HEIGHT }}>
            <div className="absolute inset-x-0 top-0" style={{ transform: `translateY(${first * ROW_HEIGHT}px)` }} data-testid="log-rows">
              {rows}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
