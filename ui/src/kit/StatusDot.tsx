import type { ConnectionState } from "../ipc/types";
import { joinClasses } from "./text";

export interface StatusDotProps {
  state: ConnectionState;
  size?: number;
  pulse?: boolean;
  className?: string;
}

const COLOURS: Record<ConnectionState, string> = {
  connected: "bg-status-connected",
  listening: "bg-status-connected",
  connecting: "bg-status-connecting",
  disconnected: "bg-status-disconnected",
};

export function StatusDot({ state, size = 8, pulse = true, className }: StatusDotProps) {
  const live = state === "connected" || state === "listening";
  return (
    <span
      aria-hidden
      data-state={state}
      className={joinClasses(
        "inline-block shrink-0 rounded-full",
        COLOURS[state],
        live && pulse && "status-dot-connected",
        className,
      )}
      style={{ width: size, height: size }}
    />
  );
}
