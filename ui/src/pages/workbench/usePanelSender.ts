import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { useSettingsStore } from "../../stores/settings";
import { useRepeatTimer } from "./repeat";

/** The result line of one request, as the panel shows it. */
export interface Result {
  tone: "ok" | "danger";
  text: string;
}

/** What the result box shows: an answer, or the wait for one. */
export type Shown =
  | (Result & { waiting?: false; stale: boolean })
  | { tone: "waiting"; text: string; waiting: true; stale: false };

export const WAITING_TEXT = "응답 대기 중…";

// A repeat tick of the request whose answer is shown keeps that answer up
// while the next one is on its way; only a wait longer than this is shown, so
// that a fast device's answers do not flicker with the waiting line.
export const REPEAT_WAIT_SHOWN_AFTER_MS = 300;

/**
 * The sending half of a request panel: the requests in flight, the result,
 * the repeat switch and interval and the timer. `attempt` builds and sends
 * from the fields as they stand; it returns a build error, or the promise of
 * the answer's result line. `formKey` stands for the request the fields make
 * now: an answer is shown as the panel's own only while the fields still make
 * the request it answers, and only the answer to the latest request is shown.
 */
export function usePanelSender(live: boolean, attempt: () => { error: string } | Promise<Result>, formKey = "") {
  const setting = useSettingsStore((s) => s.repeatIntervalMs);
  // The interval starts at the setting as the panel is shown; an entry of 0 falls back to it.
  const [intervalMs, setIntervalMs] = useState(setting);
  const [repeat, setRepeat] = useState(false);
  const [result, setResult] = useState<(Result & { key: string }) | null>(null);
  // The latest request sent, while its answer is awaited; `shown` once the wait is to be shown.
  const [pending, setPending] = useState<{ seq: number; key: string; shown: boolean } | null>(null);
  const inFlight = useRef(0);
  const latest = useRef(0);
  const shownKey = useRef<string | null>(null);
  shownKey.current = result?.key ?? null;
  const keyNow = useRef(formKey);
  keyNow.current = formKey;

  const sendAs = useCallback(
    (byTimer: boolean) => {
      const key = keyNow.current;
      const outcome = attempt();
      if (!(outcome instanceof Promise)) {
        latest.current += 1;
        setPending(null);
        setResult({ tone: "danger", text: outcome.error, key });
        return;
      }
      const seq = ++latest.current;
      inFlight.current += 1;
      // A tick of the request already shown waits quietly at first; anything
      // else shows at once that its answer is awaited.
      const quiet = byTimer && shownKey.current === key;
      setPending({ seq, key, shown: !quiet });
      if (quiet)
        setTimeout(
          () => setPending((p) => (p && p.seq === seq ? { ...p, shown: true } : p)),
          REPEAT_WAIT_SHOWN_AFTER_MS,
        );
      const settle = (r: Result) => {
        // An answer overtaken by a later request of this panel is not this panel's result any more.
        if (seq !== latest.current) return;
        setPending(null);
        setResult({ ...r, key });
      };
      outcome
        .then(settle, (reason) => settle({ tone: "danger", text: errorText(reason) }))
        .finally(() => {
          inFlight.current -= 1;
        });
    },
    [attempt],
  );
  const send = useCallback(() => sendAs(false), [sendAs]);
  const tick = useCallback(() => sendAs(true), [sendAs]);

  useRepeatTimer(repeat, intervalMs, live, () => inFlight.current > 0, tick);

  // A wait left over from a session that went away is not awaited on screen.
  useEffect(() => {
    if (!live) setPending(null);
  }, [live]);

  const onInterval = useCallback(
    (ms: number) => setIntervalMs(ms === 0 ? useSettingsStore.getState().repeatIntervalMs : ms),
    [],
  );

  let shown: Shown | null = null;
  if (pending?.shown) shown = { tone: "waiting", text: WAITING_TEXT, waiting: true, stale: false };
  else if (result) shown = { tone: result.tone, text: result.text, stale: result.key !== formKey };
  return { send, repeat, setRepeat, intervalMs, onInterval, result: shown, busy: pending?.shown === true };
}

/** What a request panel hands its frame. */
export type PanelSender = ReturnType<typeof usePanelSender>;
