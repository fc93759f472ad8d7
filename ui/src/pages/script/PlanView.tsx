import { ListChecks } from "lucide-react";
import { EmptyState } from "../../kit";
import { useScrollViewport } from "../../log/useScrollViewport";
import { visibleRows } from "../../log/virtualWindow";
import type { RunBoard } from "../../scenario/runBoard";
import type { PlanRow } from "../../scenario/scenario";
import { PlanRowView } from "./PlanRowView";

/** A plan row's height (h-9, its border included). */
export const PLAN_ROW_HEIGHT = 36;

/**
 * The plan: only the rows in view (and a few more on each side) are drawn,
 * with spacers standing for the rest, so a run of a thousand steps updates
 * and lays out a screenful of rows instead of all of them.
 */
export function PlanView({ rows, board }: { rows: PlanRow[]; board: RunBoard }) {
  // The plan mounts empty (the editor starts empty): its height comes from the observer.
  const { scroller, top, setTop, height } = useScrollViewport(false);
  const { first, end } = visibleRows(top, height, rows.length, PLAN_ROW_HEIGHT);
  const shown = [];
  for (let i = first; i < end; i++) shown.push(<PlanRowView key={rows[i].path} row={rows[i]} board={board} />);
  return (
    // Contained: a run redraws its rows without laying out the page around them.
    <div
      ref={scroller}
      className="min-h-0 flex-1 overflow-auto [contain:strict]"
      data-testid="plan"
      onScroll={(e) => setTop(e.currentTarget.scrollTop)}
    >
      {rows.length === 0 ? (
        <EmptyState
          icon={<ListChecks size={24} />}
          title="실행할 단계가 없습니다"
          hint="왼쪽에 유효한 YAML 시나리오를 작성하면 단계가 여기에 표시됩니다."
        />
      ) : (
        <>
          {first > 0 && <div style={{ height: first * PLAN_ROW_HEIGHT }} />}
          {shown}
          {/* Left out at the end, so that the last row is the last child and drawn without its border. */}
          {end < rows.length && <div style={{ height: (rows.length - end) * PLAN_ROW_HEIGHT }} />}
        </>
      )}
    </div>
  );
}
