import { useCallback, useRef, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { useSettingsStore } from "../../stores/settings";
import { useRepeatTimer } from "./repeat";

/** The result line of one request, as the panel shows it. */
export interface Result {
  tone: "ok" | "danger";
  text: string;
}

/**
 * The sending half of a request panel: the in-flight mark, the result, the
 * repeat switch and interval and the timer. `attempt` builds and sends from
 * the fields as they stand; it returns a build error, or the promise of the
 * answer's result line.
 */
export function usePanelSender(live: boolean, attempt: () => { error: string } | Promise<Result>) {
  const setting = useSettingsStore((s) => s.repeatIntervalMs);
  // The interval starts at the setting as the panel is shown; an entry of 0 falls back to it.
  const [intervalMs, setIntervalMs] = useState(setting);
  const [repeat, setRepeat] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const inFlight = useRef(false);

  const send = useCallback(() => {
    const outcome = attempt();
    if (!(outcome instanceof Promise)) {
      setResult({ tone: "danger", text: outcome.error });
      return;
    }
    inFlight.current = true;
    outcome
      .then(
        (r) => setResult(r),
        (reason) => setResult({ tone: "danger", text: errorText(reason) }),
      )
      .finally(() => {
        inFlight.current = false;
      });
  }, [attempt]);

  useRepeatTimer(repeat, intervalMs, live, () => inFlight.current, send);

  const onInterval = useCallback(
    (ms: number) => setIntervalMs(ms === 0 ? useSettingsStore.getState().repeatIntervalMs : ms),
    [],
  );
  return { send, repeat, setRepeat, intervalMs, onInterval, result };
}

/** What a request panel hands its frame. */
export type PanelSender = ReturnType<typeof usePanelSender>;
