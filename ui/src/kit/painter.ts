import { createContext, useCallback, useContext, useRef, useSyncExternalStore } from "react";
import { requestsInFlight } from "../ipc/bridge";
import { nextTurn } from "./turns";

// The web view paints on the CPU one rectangle around all that changed in a
// frame, so the page's frequent changes take turns by frame: the frame after a
// key press draws the typing alone; log frames apply the waiting comm-log
// batch, one at most every LOG_PACE_MS, or less often after a costly one
// (under a flood each redraws every row of the log, and an answer that
// arrives meanwhile waits for it); decoration frames carry the statistics and
// the paced batches, or the animated elements: the status dots sit far from
// the statistics (a side panel's head, the status bar), and one rectangle
// around both is most of the window's height, so the two take turns when both
// wait. An animated element asks for a frame only when its look changes (a
// pulse in steps, not 60 frames a second: an idle window must cost nothing),
// and those due are drawn together. After two frames of lane work one frame rests, and while a request is
// in flight (as the bridge tells) up to three frames in a row draw nothing, so
// that its answer does not wait behind a paint.

type Job = () => void;
/**
 * Sets an element's look for the time `now` (the painter's clock) and gives
 * the ms until its look changes next; it is drawn again once that has passed.
 */
export type Draw = (el: HTMLElement, now: number) => number;

export interface PainterEnv {
  requestFrame(cb: (now: number) => void): void;
  now(): number;
  /** True while the page waits on a request of its own. */
  busy(): boolean;
  /** Where key presses are heard; null hears none. */
  keys: EventTarget | null;
  /** Calls `cb` in the page's first task after the current frame has been drawn. */
  afterPaint(cb: () => void): void;
  /** Calls `cb` once, `ms` from now. */
  setTimer(cb: () => void, ms: number): void;
}

export interface Painter {
  /** Runs `job` on the next log frame, once the pause after the last has passed (see `logPauseAfter`); a later request before that frame replaces it. */
  logFrame(job: Job): void;
  /** Runs `job` once on the next decoration frame; a later request under the same key replaces it. */
  decorate(key: unknown, job: Job): void;
  /**
   * Runs `job` on a decoration frame once the pause after the key's last run
   * has passed; the pause grows with what the last run cost to draw (see
   * `pauseAfter`). A later request before then replaces it.
   */
  paced(key: unknown, job: Job): void;
  /** Drops what waits under `key` (a decoration or a paced job); a paced key whose last run is still being measured keeps its pacing. */
  cancel(key: unknown): void;
  /**
   * Calls `draw` on a decoration frame at once and then whenever the delay it
   * gave has passed, taking turns with the decoration jobs while both wait,
   * until the returned function is called. Between its
   * changes nothing runs: no frame is asked for and one timer waits.
   */
  animate(el: HTMLElement, draw: Draw): () => void;
  /** Whether a change now is made inside a log frame's batch. */
  inLogFrame(): boolean;
}

/** A pause that grows with what the last run cost: `factor` times that, from `least` up to `most` ms. */
const pauseGrowing =
  (least: number, factor: number, most: number) =>
  (costMs: number): number =>
    Math.min(most, Math.max(least, costMs * factor));

// A paced batch waits at least PACE_MS after the last; drawn on the CPU a
// batch can take tens of ms, so the pause grows to five times what the last
// one cost (drawing takes at most a sixth of the time), up to 600 ms.
const PACE_MS = 100;
/** The pause before the next paced batch, after one whose frame took `costMs` to draw. */
export const pauseAfter = pauseGrowing(PACE_MS, 5, 600);

// A log frame follows the last after at least LOG_PACE_MS; one that cost the
// page more (its batch, the rows' render and the paint, until the page's next
// task) is followed after twenty times that, up to 400 ms, so that under a
// flood the log's redraws take at most a twentieth of the page's time.
const LOG_PACE_MS = 100;
/** The pause before the next log frame, after one that cost the page `costMs`. */
export const logPauseAfter = pauseGrowing(LOG_PACE_MS, 20, 400);

const REST_AFTER = 2;
// An animation that asks for less waits a frame.
const MIN_ANIMATION_STEP_MS = 16;
const MAX_HELD_FOR_REQUESTS = 3;

interface Pace {
  job: Job | null;
  last: number;
  pause: number;
  /** When its last run started, until the next frame measures what it cost. */
  measuring: number | null;
}

const browserEnv = (): PainterEnv => ({
  requestFrame: (cb) => requestAnimationFrame(cb),
  now: () => performance.now(),
  busy: () => requestsInFlight.busy(),
  keys: typeof window !== "undefined" ? window : null,
  // The page's next turn: a task of its own, taken once the frame's paint is done.
  afterPaint: (cb) => nextTurn(cb),
  setTimer: (cb, ms) => void setTimeout(cb, ms),
});

export function createPainter(given: Partial<PainterEnv> = {}): Painter {
  const env = { ...browserEnv(), ...given };
  let logJob: Job | null = null;
  let lastLogAt = -Infinity;
  let logPause = LOG_PACE_MS;
  const decorations = new Map<unknown, Job>();
  const paces = new Map<unknown, Pace>();
  const animated = new Map<HTMLElement, { draw: Draw; due: number }>();
  // The timer that brings the next animated change: when it fires (the
  // painter's clock), and its token, so that a replaced one does nothing.
  let timerAt = Infinity;
  let timerToken = 0;
  let scheduled = false;
  let keyed = false;
  let restedLast = false;
  // Lane frames in a row since the last frame that drew none.
  let worked = 0;
  let held = 0;
  let lastLane: "log" | "decoration" = "decoration";
  // The last decoration frame ran jobs while elements waited to be animated.
  let animationsOwed = false;
  let inLog = false;
  let hearing = false;

  const pacedDue = (now: number) => {
    for (const p of paces.values()) if (p.job && now >= p.last + p.pause) return true;
    return false;
  };
  const pacedWaiting = () => {
    for (const p of paces.values()) if (p.job || p.measuring !== null) return true;
    return false;
  };
  const animatedDue = (now: number): HTMLElement | null => {
    for (const [el, a] of animated) if (a.due <= now) return el;
    return null;
  };
  const decorationDue = (now: number) => decorations.size > 0 || animatedDue(now) !== null || pacedDue(now);
  const jobsWaiting = () => logJob !== null || decorations.size > 0 || pacedWaiting();
  const pending = (now: number) => jobsWaiting() || animatedDue(now) !== null;

  // Nothing else to draw: the next animated change comes by a timer. When it
  // fires and nothing else waits, the elements due are drawn there and then,
  // without asking for a frame: a frame asked for keeps the display's clock
  // ticking in both processes for a while after, about as costly as the
  // drawing. Elements due at once are drawn together: the engine paints
  // small changes far apart as rectangles of their own, and each paint wakes
  // both processes a few times, whatever it holds.
  function armTimer(now: number): void {
    let next = Infinity;
    for (const a of animated.values()) next = Math.min(next, a.due);
    if (next === Infinity || next >= timerAt) return;
    timerAt = next;
    const token = ++timerToken;
    env.setTimer(() => {
      if (token !== timerToken) return;
      timerAt = Infinity;
      // Idle until now: the frames without work were the rest.
      worked = 0;
      const at = env.now();
      if (scheduled || jobsWaiting() || env.busy()) return schedule();
      drawDue(at);
      armTimer(at);
    }, Math.max(0, next - now));
  }

  function drawDue(at: number): void {
    for (const [el, a] of animated) if (a.due <= at) a.due = at + Math.max(MIN_ANIMATION_STEP_MS, a.draw(el, at));
  }

  function schedule(): void {
    if (!hearing && env.keys) {
      hearing = true;
      env.keys.addEventListener("keydown", () => (keyed = true), { capture: true, passive: true });
    }
    if (scheduled) return;
    scheduled = true;
    env.requestFrame(frame);
  }

  function measure(now: number): void {
    for (const p of paces.values())
      if (p.measuring !== null) {
        p.pause = pauseAfter(now - p.measuring);
        p.measuring = null;
      }
  }

  function runLog(): void {
    const job = logJob!;
    logJob = null;
    lastLane = "log";
    inLog = true;
    const started = env.now();
    try {
      job();
    } finally {
      inLog = false;
      env.afterPaint(() => (logPause = logPauseAfter(env.now() - started)));
    }
  }

  // The pacing reads the painter's own clock, never the frame's time stamp,
  // which may count from another origin.
  function runDecorations(): void {
    lastLane = "decoration";
    const at = env.now();
    const jobsDue = decorations.size > 0 || pacedDue(at);
    const due = animatedDue(at);
    if (!jobsDue || (animationsOwed && due)) {
      animationsOwed = false;
      if (due) drawDue(at);
      return;
    }
    animationsOwed = due !== null;
    const jobs = [...decorations.values()];
    decorations.clear();
    for (const p of paces.values())
      if (p.job && at >= p.last + p.pause) {
        jobs.push(p.job);
        p.job = null;
        p.last = at;
        p.measuring = at;
      }
    for (const job of jobs) job();
  }

  function frame(): void {
    scheduled = false;
    const at = env.now();
    try {
      measure(at);
      if (env.busy() && held < MAX_HELD_FOR_REQUESTS) {
        held++;
        // A held frame rests as well.
        worked = 0;
        return;
      }
      held = 0;
      if ((keyed || worked >= REST_AFTER) && !restedLast) {
        keyed = false;
        restedLast = true;
        worked = 0;
        return;
      }
      keyed = false;
      restedLast = false;
      const decorationsDue = decorationDue(at);
      const logDue = logJob !== null && at >= lastLogAt + logPause;
      if (logDue && (lastLane === "decoration" || !decorationsDue)) {
        lastLogAt = at;
        runLog();
        worked++;
      } else if (decorationsDue) {
        runDecorations();
        worked++;
      } else worked = 0;
    } finally {
      if (pending(at)) schedule();
      else armTimer(at);
    }
  }

  return {
    logFrame(job) {
      logJob = job;
      schedule();
    },
    decorate(key, job) {
      decorations.set(key, job);
      schedule();
    },
    paced(key, job) {
      const p = paces.get(key);
      if (p) p.job = job;
      else paces.set(key, { job, last: -Infinity, pause: PACE_MS, measuring: null });
      schedule();
    },
    cancel(key) {
      decorations.delete(key);
      const p = paces.get(key);
      if (!p) return;
      if (p.measuring === null) paces.delete(key);
      else p.job = null;
    },
    animate(el, draw) {
      const entry = { draw, due: -Infinity };
      animated.set(el, entry);
      schedule();
      return () => {
        if (animated.get(el) === entry) animated.delete(el);
      };
    },
    inLogFrame: () => inLog,
  };
}

/** The page's one painter. */
export const painter = createPainter();

/** The painter of the views below; the page's own unless a test gives another. */
export const PainterContext = createContext<Painter>(painter);
export const usePainter = (): Painter => useContext(PainterContext);

/**
 * A store value for a decoration: a change made while a log frame applies its
 * batch is shown on the next decoration frame, any other change at once.
 * `subscribe` and `read` are a store's own pair (zustand's `subscribe` and a
 * selector over `getState`); `key` names what is read, so that a new key is
 * read afresh.
 */
export function useDecorationValue<T>(
  subscribe: (listener: () => void) => () => void,
  read: () => T,
  key: unknown,
): T {
  const on = usePainter();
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
      const unsubscribe = subscribe(() => (on.inLogFrame() ? on.decorate(token, show) : show()));
      // A change between the render and this subscription.
      show();
      return () => {
        unsubscribe();
        on.cancel(token);
      };
    },
    [subscribe, key, on],
  );
  const snapshot = () => (shown.current && Object.is(shown.current.key, key) ? shown.current : take()).value;
  return useSyncExternalStore(sub, snapshot);
}
