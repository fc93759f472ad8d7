import { Send } from "lucide-react";
import type { ReactNode } from "react";
import { Button, NumberField, Panel, Switch, joinClasses } from "../../kit";
import type { PanelSender } from "./usePanelSender";

// What the two request panels share: the panel, the send row with the repeat
// switch and its interval, the result box and the not-connected note.
export function RequestFrame({
  children,
  live,
  canSend = true,
  sender,
  idPrefix,
}: {
  children: ReactNode;
  live: boolean;
  canSend?: boolean;
  /** The panel's send, repeat and result state (`usePanelSender`). */
  sender: PanelSender;
  idPrefix: string;
}) {
  const { send: onSend, repeat, setRepeat: onRepeat, intervalMs, onInterval, result, busy } = sender;
  return (
    <Panel title="명령 송신 · Master" bodyClassName="flex flex-col gap-3">
      {children}
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="primary" disabled={!live || !canSend} loading={busy} onClick={onSend} data-testid="request-send">
          {!busy && <Send size={14} />} 단발 송신
        </Button>
        <label className="flex items-center gap-2 text-[13px] text-fg-secondary" htmlFor={`${idPrefix}-repeat`}>
          <Switch id={`${idPrefix}-repeat`} checked={repeat} onChange={onRepeat} disabled={!live} />
          반복
        </label>
        <span className="flex items-center gap-1.5 text-[12px] text-fg-faint">
          <NumberField
            id={`${idPrefix}-interval`}
            aria-label="반복 주기"
            className="w-[86px] text-right font-mono"
            min={0}
            value={intervalMs}
            onCommit={onInterval}
          />
          ms
        </span>
      </div>
      {result && (
        <div className="flex flex-col gap-1">
          {/* An answer to a request the fields no longer make is not shown as theirs. */}
          {result.stale && (
            <span className="text-[11px] text-fg-faint" data-testid="request-result-stale">
              이전 요청의 결과
            </span>
          )}
          <div
            data-selectable
            data-testid="request-result"
            data-tone={result.tone}
            data-stale={result.stale || undefined}
            className={joinClasses(
              "rounded-md border px-3 py-2 font-mono text-[12px] break-words whitespace-pre-wrap",
              result.tone === "waiting" || result.stale
                ? "border-border-default bg-surface-2 text-fg-secondary"
                : result.tone === "danger"
                  ? "border-danger/40 bg-danger-soft text-danger"
                  : "border-success/40 bg-success-soft text-success",
            )}
          >
            {result.text}
          </div>
        </div>
      )}
      {!live && <p className="text-[12px] text-fg-faint">연결 후 송신할 수 있습니다.</p>}
    </Panel>
  );
}
