import { createPainter, type Painter, type PainterEnv } from "./painter";

/**
 * A painter for tests whose frames are run by hand: `frame(at)` runs the
 * frames that wait, with `at` both as their time stamp and on the painter's
 * clock, once the painter's timers due by then have fired. A frame's paint is
 * over at once and no request is in flight, unless `env` says otherwise.
 */
export function paintByHand(env: Partial<PainterEnv> = {}): {
  painter: Painter;
  frame(at: number): void;
  waiting(): number;
  /** Frames run so far. */
  ran(): number;
} {
  let frames: FrameRequestCallback[] = [];
  let clock = 0;
  let ran = 0;
  let timers: { at: number; cb: () => void }[] = [];
  const painter = createPainter({
    setTimer: (cb, ms) => void timers.push({ at: clock + ms, cb }),
    requestFrame: (cb) => void frames.push(cb),
    now: () => clock,
    busy: () => false,
    keys: null,
    afterPaint: (cb) => cb(),
    ...env,
  });
  return {
    painter,
    frame(at) {
      clock = at;
      const fired = timers.filter((t) => t.at <= at);
      timers = timers.filter((t) => t.at > at);
      for (const t of fired) t.cb();
      const due = frames;
      frames = [];
      ran += due.length;
      for (const cb of due) cb(at);
    },
    waiting: () => frames.length,
    ran: () => ran,
  };
}
