import { useCallback, useRef, useSyncExternalStore } from "react";

// The web view paints on the CPU one rectangle around all that changed in a
// frame, so the page's frequent changes take turns by frame instead of
// sharing one: a frame after a key press draws the typing alone (never two in
// a row); log frames apply the waiting comm-log batches; decoration frames
// carry the statistics and the status dots' pulse. Busy lanes alternate, and
// after two frames of lane work one frame rests. While the page waits on a
// run of its own requests, up to three frames in a row draw nothing of the
// lanes, so that no answer waits behind a paint.

type Job = () => void;
type Ticker = (now: number) => void;

let logJob: Job | null = null;
const decorations = new Map<unknown, Job>();
const tickers = new Set<Ticker>();
let scheduled = false;
let keyed = false;
let heldLast = false;
// Lane frames in a row since the last frame that drew none.
let worked = 0;
const REST_AFTER = 2;
// Page work under way that a frame should not interrupt (see holdFramesWhile),
// and the frames held for it in a row.
let holding = 0;
let heldForWork = 0;
const MAX_HELD_FOR_WORK = 3;
let lastLane: "log" | "decoration" = "decoration";
let inLog = false;
let watchingKeys = false;

function noteKey(): void {
  keyed = true;
}

const decorationDue = () => decorations.size > 0 || tickers.size > 0;

function schedule(): void {
  if (!watchingKeys && typeof window !== "undefined") {
    watchingKeys = true;
    window.addEventListener("keydown", noteKey, { capture: true, passive: true });
  }
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(frame);
}

function runLog(): void {
  const job = logJob!;
  logJob = null;
  lastLane = "log";
  inLog = true;
  try {
    job();
  } finally {
    inLog = false;
  }
}

function runDecorations(now: number): void {
  lastLane = "decoration";
  const jobs = [...decorations.values()];
  decorations.clear();
  for (const job of jobs) job();
  for (const tick of tickers) tick(now);
}

function frame(now: number): void {
  scheduled = false;
  try {
    if (holding > 0 && heldForWork < MAX_HELD_FOR_WORK) {
      heldForWork++;
      // A held frame rests as well.
      worked = 0;
      return;
    }
    heldForWork = 0;
    if ((keyed || worked >= REST_AFTER) && !heldLast) {
      keyed = false;
      heldLast = true;
      worked = 0;
      return;
    }
    keyed = false;
    heldLast = false;
    if (logJob && (lastLane === "decoration" || !decorationDue())) {
      runLog();
      worked++;
    } else if (decorationDue()) {
      runDecorations(now);
      worked++;
    } else worked = 0;
  } finally {
    if (logJob || decorationDue()) schedule();
  }
}

/** Runs `job` on the next log frame; a later request before that frame replaces it. */
export function requestLogFrame(job: Job): void {
  logJob = job;
  schedule();
}

/** Runs `job` once on the next decoration frame; a later request under the same key replaces it. */
export function requestDecoration(key: unknown, job: Job): void {
  decorations.set(key, job);
  schedule();
}

/** Calls `tick` with the frame's time on every decoration frame until the returned function is called. */
export function addDecorationTicker(tick: Ticker): () => void {
  tickers.add(tick);
  schedule();
  return () => void tickers.delete(tick);
}

/**
 * Holds the lanes' frames (up to three in a row, then one draws) until `work`
 * settles; returns what it returns.
 */
export async function holdFramesWhile<T>(work: Promise<T>): Promise<T> {
  holding++;
  try {
    return await work;
  } finally {
    holding--;
  }
}

/**
 * A store value for a decoration: a change made while a log frame applies its
 * batch is shown on the next decoration frame, any other change at once.
 * `subscribe` and `read` are a store's own pair (zustand's `subscribe` and a
 * selector over `getState`); `key` names what is read, so that a new key is
 * read afresh.
 */
export function useDecorationValue<T>(subscribe: (listener: () => void) => () => void, read: () => T, key: unknown): T {
  const shown = useRef<{ key: unknown; value: T } | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  const take = () => (shown.current = { key, value: readRef.current() });
  const sub = useCallback(
    (notify: () => void) => {
      const token = {};
      const show = () => {
        if (shown.current && Object.is(shown.current.value, readRef.current())) return;
        take();
        notify();
      };
      const unsubscribe = subscribe(() => (inLog ? requestDecoration(token, show) : show()));
      // A change between the render and this subscription.
      show();
      return () => {
        unsubscribe();
        decorations.delete(token);
      };
    },
    [subscribe, key],
  );
  const snapshot = () => (shown.current && Object.is(shown.current.key, key) ? shown.current : take()).value;
  return useSyncExternalStore(sub, snapshot);
}
