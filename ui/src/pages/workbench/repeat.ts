import { useEffect, useRef } from "react";

/** The repeat timer never fires faster than this, whatever the setting or the field says. */
export const MIN_REPEAT_PERIOD_MS = 50;

export const repeatPeriod = (intervalMs: number): number =>
  Math.max(MIN_REPEAT_PERIOD_MS, Number.isFinite(intervalMs) ? intervalMs : MIN_REPEAT_PERIOD_MS);

/**
 * Starts a repeat timer; each tick sends unless `skip` says not to (a request
 * of the panel still in flight, or the session not live). Skipped ticks are
 * dropped, never queued. Returns the stop function.
 */
export function startRepeat(intervalMs: number, skip: () => boolean, send: () => void): () => void {
  const timer = setInterval(() => {
    if (!skip()) send();
  }, repeatPeriod(intervalMs));
  return () => clearInterval(timer);
}

/**
 * A panel's repeat timer, rebuilt whenever the switch, the interval or the
 * session's liveness changes and stopped with the panel. `send` and
 * `inFlight` are read at each tick, so the fields as they stand are sent.
 */
export function useRepeatTimer(on: boolean, intervalMs: number, live: boolean, inFlight: () => boolean, send: () => void) {
  const latest = useRef({ inFlight, send, live });
  latest.current = { inFlight, send, live };
  useEffect(() => {
    if (!on) return undefined;
    return startRepeat(
      intervalMs,
      () => !latest.current.live || latest.current.inFlight(),
      () => latest.current.send(),
    );
  }, [on, intervalMs, live]);
}
