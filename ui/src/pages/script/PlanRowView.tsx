import { Download, MessageSquareText, Repeat, Timer, Upload, type LucideIcon } from "lucide-react";
import { memo, useCallback, useSyncExternalStore } from "react";
import { Badge, SteppedSpinner } from "../../kit";
import type { RunBoard } from "../../scenario/runBoard";
import type { StepStatus } from "../../scenario/runner";
import type { PlanRow, StepAction } from "../../scenario/scenario";

const ICONS: Record<StepAction, LucideIcon> = {
  read: Download,
  write: Upload,
  wait: Timer,
  loop: Repeat,
  log: MessageSquareText,
};

const STATUS_BADGES: Record<Exclude<StepStatus, "running">, { tone: "neutral" | "success" | "danger" | "warning"; text: string }> = {
  pending: { tone: "neutral", text: "대기" },
  success: { tone: "success", text: "성공" },
  failed: { tone: "danger", text: "실패" },
  skipped: { tone: "neutral", text: "건너뜀" },
  aborted: { tone: "warning", text: "중단됨" },
};

function StatusPill({ status }: { status: StepStatus }) {
  if (status === "running")
    return (
      <span className="inline-flex h-5 items-center gap-1 rounded-md bg-primary-soft px-1.5 text-[11px] font-medium whitespace-nowrap text-primary">
        <SteppedSpinner /> 실행중
      </span>
    );
  const b = STATUS_BADGES[status];
  return <Badge tone={b.tone}>{b.text}</Badge>;
}

export const PlanRowView = memo(function PlanRowView({ row, board }: { row: PlanRow; board: RunBoard }) {
  const report = useSyncExternalStore(
    useCallback((wake: () => void) => board.subscribeRow(row.path, wake), [board, row.path]),
    () => board.report(row.path),
  );
  const Icon = ICONS[row.step.action];
  const status = report?.status ?? "pending";
  return (
    <div
      className="flex h-9 shrink-0 items-center gap-2 border-b border-border-default pr-3 text-[12.5px] last:border-b-0"
      style={{ paddingLeft: 12 + row.depth * 18 }}
      data-testid="plan-row"
      data-path={row.path}
      data-status={status}
    >
      <Icon size={14} className="shrink-0 text-fg-faint" />
      <span className="w-10 shrink-0 font-mono text-[10px] text-fg-faint">{row.path}</span>
      <span className="min-w-0 shrink truncate text-fg">{row.label}</span>
      <span className="hidden min-w-0 flex-1 truncate text-right text-[11.5px] text-fg-secondary lg:block" data-role="detail" data-selectable>
        {report && status !== "running" ? report.detail : ""}
      </span>
      <span className="ml-auto shrink-0 lg:ml-0">
        <StatusPill status={status} />
      </span>
    </div>
  );
});

