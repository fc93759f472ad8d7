import { createPainter, type Painter, type PainterEnv } from "./painter";

/**
 * A painter for tests whose frames are run by hand: `frame(at)` runs the
 * frames that wait, with `at` both as their time stamp and on the painter's
 * clock. A frame's paint is over at once and no request is in flight, unless
 * `env` says otherwise.
 */
export function paintByHand(env: Partial<PainterEnv> = {}): { painter: Painter; frame(at: number): void; waiting(): number } {
  let frames: FrameRequestCallback[] = [];
  let clock = 0;
  const painter = createPainter({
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
      const due = frames;
      frames = [];
      for (const cb of due) cb(at);
    },
    waiting: () => frames.length,
  };
}
