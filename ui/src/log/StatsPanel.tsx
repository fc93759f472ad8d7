import { RotateCcw } from "lucide-react";
import { memo } from "react";
import { IconButton, joinClasses, Panel } from "../kit";
import { useDecorationValue } from "../kit/painter";
import { formatMs } from "../kit/text";
import { emptyStats, useLogStore } from "../stores/log";
import { Sparkline } from "./Sparkline";

function Tile({ label, value, large, colour }: { label: string; value: string; large?: boolean; colour?: string }) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5 rounded-md bg-surface-2 px-2.5 py-2">
      <span className="text-[10px] font-semibold tracking-wide text-fg-faint">{label}</span>
      <span
        data-selectable
        className={joinClasses(
          "truncate font-mono",
          large ? "text-[17px] font-semibold" : "text-[12px] text-fg-secondary",
          colour,
        )}
      >
        {value}
      </span>
    </div>
  );
}

const STATIC_EMPTY = emptyStats();

const ResetButton = memo(function ResetButton({ sessionId }: { sessionId: string }) {
  return (
    <IconButton label="통계 초기화" size="sm" onClick={() => useLogStore.getState().resetStats(sessionId)}>
      <RotateCcw size={14} />
    </IconButton>
  );
});

export function StatsPanel({ sessionId, className }: { sessionId: string; className?: string }) {
  // Shown on a frame of its own, so a batch of log rows and these tiles are
  // not painted as one rectangle across the window.
  const stats = useDecorationValue(
    useLogStore.subscribe,
    () => useLogStore.getState().sessions[sessionId]?.stats ?? STATIC_EMPTY,
    sessionId,
  );
  return (
    <Panel
      className={className}
      title="통계"
      actions={<ResetButton sessionId={sessionId} />}
      bodyClassName="flex flex-col gap-2"
    >
      <div className="grid grid-cols-3 gap-2" data-testid="stats-counts">
        <Tile label="TX" value={String(stats.txCount)} large colour="text-log-tx" />
        <Tile label="RX" value={String(stats.rxCount)} large colour="text-log-rx" />
        <Tile label="ERR" value={String(stats.errorCount)} large colour="text-log-err" />
      </div>
      <div className="grid grid-cols-3 gap-2">
        <Tile label="MIN" value={formatMs(stats.minMs)} />
        <Tile label="AVG" value={formatMs(stats.avgMs)} large colour="text-primary" />
        <Tile label="MAX" value={formatMs(stats.maxMs)} />
      </div>
      <div className="grid grid-cols-2 gap-2">
        <Tile label="TX RATE" value={`${stats.txRate}/s`} />
        <Tile label="RX RATE" value={`${stats.rxRate}/s`} />
      </div>
      <div className="flex flex-col gap-1.5 rounded-md border border-border-default px-2.5 py-2">
        <div className="flex items-center justify-between text-[10px] font-semibold text-fg-faint">
          <span>응답시간 추이</span>
          <span className="font-mono font-normal">최근 {stats.recentMs.length}</span>
        </div>
        <Sparkline values={stats.recentMs} />
      </div>
    </Panel>
  );
}
