// The Watch's polling and its result map, apart from any view: cycles that
// never overlap, one request at a time, outcomes merged once per cycle.

export interface WatchEntry {
  current: string[] | null;
  previous: string[] | null;
  changedAt: number | null;
  changeSeq: number;
  error: string | null;
}

export type WatchMap = Readonly<Record<string, WatchEntry>>;

export type WatchOutcome = { name: string; values: string[] } | { name: string; error: string };

const EMPTY_ENTRY: WatchEntry = { current: null, previous: null, changedAt: null, changeSeq: 0, error: null };

const sameTexts = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((t, i) => t === b[i]);

/**
 * One cycle's outcomes merged into the map at once. Values are compared as
 * the texts shown, so a change below the shown precision is no change; a
 * first reading is not a change; a failure keeps the values it had.
 */
export function mergeOutcomes(map: WatchMap, outcomes: readonly WatchOutcome[], now: number): WatchMap {
  const next: Record<string, WatchEntry> = { ...map };
  for (const o of outcomes) {
    const old = next[o.name] ?? EMPTY_ENTRY;
    if ("error" in o) next[o.name] = { ...old, error: o.error };
    else if (old.current === null) next[o.name] = { ...old, current: o.values, previous: null, changeSeq: 0, error: null };
    else if (sameTexts(old.current, o.values)) next[o.name] = old.error === null ? old : { ...old, error: null };
    else
      next[o.name] = {
        current: o.values,
        previous: old.current,
        changedAt: now,
        changeSeq: old.changeSeq + 1,
        error: null,
      };
  }
  return next;
}

/** A failure as its text: a rejection's own text, any other failure in its standard text form ("Error: NAK 1132"). */
export const failureText = (reason: unknown): string => (typeof reason === "string" ? reason : String(reason));

/** Shared by every poller of one panel, so that a restarted timer never runs a cycle beside a running one. */
export interface CycleGate {
  running: boolean;
  /** Set when the panel is gone: a cycle then stops and stores nothing. */
  removed: boolean;
}

export const newGate = (): CycleGate => ({ running: false, removed: false });

/**
 * Reads the symbols one after the other, each request waiting for the
 * previous answer, then merges all outcomes at once. Does nothing while
 * another cycle runs.
 */
export async function runCycle<S extends { name: string }>(
  symbols: readonly S[],
  read: (symbol: S) => Promise<string[]>,
  gate: CycleGate,
  merge: (outcomes: WatchOutcome[]) => void,
): Promise<void> {
  if (gate.running || gate.removed) return;
  gate.running = true;
  try {
    const outcomes: WatchOutcome[] = [];
    for (const s of symbols) {
      try {
        outcomes.push({ name: s.name, values: await read(s) });
      } catch (reason) {
        outcomes.push({ name: s.name, error: failureText(reason) });
      }
      if (gate.removed) return;
    }
    merge(outcomes);
  } finally {
    gate.running = false;
  }
}

/**
 * A cycle at once, then one every `intervalMs`; a tick that finds a cycle
 * running is swallowed by it. The ticks keep to their grid: one that fires
 * late (the page was busy drawing) shortens the wait for the next, and a
 * tick missed altogether is skipped, not made up.
 */
export function startPolling(intervalMs: number, cycle: () => void, now: () => number = Date.now): () => void {
  cycle();
  let due = now() + intervalMs;
  let timer: ReturnType<typeof setTimeout>;
  const tick = () => {
    cycle();
    const at = now();
    due += intervalMs;
    if (due <= at) due += Math.ceil((at - due + 1) / intervalMs) * intervalMs;
    timer = setTimeout(tick, due - at);
  };
  timer = setTimeout(tick, intervalMs);
  return () => clearTimeout(timer);
}
