import { memo, useCallback, useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { Badge } from "../../kit";
import { formatClock } from "../../kit/text";
import { ROW_HEIGHT, visibleRows } from "../../log/virtualWindow";
import { useScrollViewport } from "../../log/useScrollViewport";
import type { RunBoard } from "../../scenario/runBoard";
import type { RunLogLine } from "../../scenario/runLog";
import type { RunResult } from "../../scenario/runner";

function ResultBadges({ result }: { result: RunResult }) {
  return (
    <div className="flex items-center gap-1" data-testid="run-result">
      <Badge tone="success">성공 {result.success}</Badge>
      {result.failed > 0 && <Badge tone="danger">실패 {result.failed}</Badge>}
      {result.skipped > 0 && <Badge>건너뜀 {result.skipped}</Badge>}
      {result.aborted && <Badge tone="warning">중단됨</Badge>}
    </div>
  );
}

// Lines sit in normal flow inside one block placed at the first drawn line,
// each laid out on its own, as the communication log's rows do: positioned
// one by one, every line was a layout and a paint of its own each batch.
const LogLineView = memo(function LogLineView({ line }: { line: RunLogLine }) {
  return (
    <div
      className="h-[22px] truncate px-3 font-mono text-[11.5px] leading-[22px] whitespace-pre text-fg [contain:strict]"
      data-testid="run-log-line"
    >
      <span className="text-fg-faint">{formatClock(line.time)}</span> {line.text}
    </div>
  );
});

export function RunLogView({ board, result }: { board: RunBoard; result: RunResult | null }) {
  const log = useSyncExternalStore(
    useCallback((wake: () => void) => board.subscribeLog(wake), [board]),
    () => board.log,
  );
  const { scroller, top, setTop, height } = useScrollViewport();
  const stick = useRef(true);

  // Follow the newest line unless the operator has scrolled up to read.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || !stick.current) return;
    el.scrollTop = el.scrollHeight;
    setTop(el.scrollTop);
  }, [log]);

  // While following the newest line, the rows are drawn where the effect above
  // scrolls to (the bottom): a batch of lines costs one set of rows, not a set
  // at the old offset, a layout read back and a second set at the new one.
  const count = log.lines.length;
  const shownTop = stick.current ? Math.max(0, count * ROW_HEIGHT - height) : top;
  const { first, end } = visibleRows(shownTop, height, count);
  const rows = [];
  for (let i = first; i < end; i++) rows.push(<LogLineView key={log.lines[i].id} line={log.lines[i]} />);

  return (
    <div className="flex h-[176px] shrink-0 flex-col border-t border-border-default">
      <div className="flex h-9 shrink-0 items-center gap-2 px-4">
        <span className="section-label">실행 로그</span>
        {log.dropped > 0 && (
          <span className="text-[11px] text-fg-faint" data-testid="run-log-dropped">
            앞선 {log.dropped.toLocaleString()}줄 생략
          </span>
        )}
        <div className="flex-1" />
        {result && <ResultBadges result={result} />}
      </div>
      <div
        ref={scroller}
        // Contained: lines arrive all through a run.
        className="relative min-h-0 flex-1 overflow-auto [contain:strict]"
        data-selectable
        data-testid="run-log"
        onScroll={(e) => {
          const el = e.currentTarget;
          stick.current = el.scrollTop + el.clientHeight >= el.scrollHeight - ROW_HEIGHT;
          setTop(el.scrollTop);
        }}
      >
        {count === 0 ? (
          <div className="flex h-full items-center justify-center text-[12px] text-fg-faint">실행하면 로그가 여기에 표시됩니다.</div>
        ) : (
          <div className="relative" style={{ height: count * ROW_HEIGHT }}>
            <div className="absolute inset-x-0 top-0" style={{ transform: `translateY(${first * ROW_HEIGHT}px)` }}>
              {rows}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

