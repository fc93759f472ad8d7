import { useCallback, useLayoutEffect, useMemo, useReducer, useRef, type CSSProperties, type UIEvent } from "react";
import { flushSync } from "react-dom";
import { joinClasses } from "../kit";
import { useLogStore, type LogEntry } from "../stores/log";
import { logCsv, logCsvName } from "./csv";
import { downloadText } from "./download";
import { LogActions, LogModeControls } from "./LogControls";
import { filterEntries, Row } from "./LogRow";
import { OVERSCAN, ROW_HEIGHT, visibleRows } from "./virtualWindow";
import { useScrollViewport } from "./useScrollViewport";

const NO_ENTRIES: LogEntry[] = [];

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
  // or the mode changes. The rows of a new count are drawn where this is about
  // to scroll (the bottom), in the same paint; the offset it reaches is kept
  // as `pinned` and drawn from until the operator scrolls, so that following
  // the newest entry costs one render a batch, not a second one for the
  // scroll's own event.
  const pinned = useRef<number | null>(null);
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
    pinned.current = el.scrollTop;
    // The rows were drawn for an offset the scroll did not reach after all.
    if (el.scrollTop !== drawnAt.current) redraw();
  }, [count, autoScroll, displayMode]);

  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const at = e.currentTarget.scrollTop;
    if (at === pinned.current) return;
    pinned.current = null;
    // Drawn before this frame's paint: the rows above a followed bottom are
    // not drawn in advance (below).
    flushSync(() => {
      setTop(at);
      redraw();
    });
  };

  const bottom = Math.max(0, count * ROW_HEIGHT - height);
  const shownTop = autoScroll && count !== scrolledAt.current ? bottom : (pinned.current ?? top);
  drawnAt.current = shownTop;
  // While auto-scroll holds the view at the bottom, every batch replaces the
  // rows, so only those in view are drawn; the operator's first scroll draws
  // the rows around the new offset in its own frame.
  const followed = autoScroll && shownTop === bottom;
  const { first, end } = visibleRows(shownTop, height, count, ROW_HEIGHT, followed ? 0 : OVERSCAN);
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

  // The whole view is contained, size included: its size comes from the page's
  // layout, never from its rows. Drawn on the CPU, a change of the line count
  // in the header otherwise laid the page out again and repainted a band from
  // the side column to the window's right edge, more than twice the log's area.
  return (
    <section className={joinClasses("panel flex min-h-0 flex-col [contain:strict]", className)} style={style} data-testid="log-view">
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
        onScroll={onScroll}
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
