import { useState, type ReactNode } from "react";
import { Button, Panel, StatusDot } from "../kit";
import type { ConnectionState } from "../ipc/types";
import { joinClasses } from "../kit";

const STATE_LABELS: Record<ConnectionState, { text: string; colour: string }> = {
  disconnected: { text: "연결 안됨", colour: "text-fg-faint" },
  connecting: { text: "연결 중…", colour: "text-warning" },
  connected: { text: "연결됨", colour: "text-success" },
  listening: { text: "수신 대기 중", colour: "text-success" },
};

export interface ConnectionPanelProps {
  state: ConnectionState;
  /** Why the last connect was refused or the session ended; shown while disconnected. */
  detail?: string | null;
  onConnect: () => Promise<unknown> | void;
  onDisconnect: () => Promise<unknown> | void;
  /** The page's connection fields, drawn above the button. */
  children?: ReactNode;
  className?: string;
}

export function ConnectionPanel({ state, detail, onConnect, onDisconnect, children, className }: ConnectionPanelProps) {
  const [pending, setPending] = useState(false);
  const label = STATE_LABELS[state] ?? STATE_LABELS.disconnected;
  const live = state === "connected" || state === "listening";

  const run = (action: () => Promise<unknown> | void) => {
    setPending(true);
    let settled: Promise<unknown>;
    try {
      settled = Promise.resolve(action());
    } catch (reason) {
      settled = Promise.reject(reason);
    }
    // The hook stores a refusal itself; the panel only needs to know it is over.
    settled.catch(() => undefined).finally(() => setPending(false));
  };

  return (
    <Panel
      className={className}
      title="연결 설정"
      actions={
        <span className="flex items-center gap-1.5" data-testid="connection-state">
          <StatusDot state={state} size={8} />
          <span className={joinClasses("text-[12px] font-medium", label.colour)}>{label.text}</span>
        </span>
      }
      bodyClassName="flex flex-col gap-3"
    >
      {children}
      {state === "disconnected" && detail ? (
        // The refusal as the back end wrote it, kept until the next connect
        // clears it, and selectable so that it can be copied into a report.
        <p
          data-selectable
          data-testid="connection-detail"
          role="alert"
          className="rounded-md border border-danger/40 bg-danger-soft px-3 py-2 font-mono text-[11.5px] break-words text-danger"
        >
          {detail}
        </p>
      ) : null}
      {live ? (
        <Button variant="danger" className="w-full" loading={pending} onClick={() => run(onDisconnect)}>
          연결 해제
        </Button>
      ) : (
        <Button
          variant="primary"
          className="w-full"
          loading={pending || state === "connecting"}
          onClick={() => run(onConnect)}
        >
          {pending || state === "connecting" ? "연결 중…" : "연결"}
        </Button>
      )}
    </Panel>
  );
}
