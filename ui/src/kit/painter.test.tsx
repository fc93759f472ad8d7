import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { create } from "zustand";
import { createPainter, logPauseAfter, PainterContext, pauseAfter, useDecorationValue, type Painter } from "./painter";

describe("the painter", () => {
  let frames: FrameRequestCallback[];
  let busy: boolean;
  let clock: number;
  let keys: EventTarget;
  let painted: (() => void)[];
  let timers: { at: number; cb: () => void }[];
  let lanes: Painter;

  beforeEach(() => {
    frames = [];
    busy = false;
    clock = 0;
    keys = new EventTarget();
    painted = [];
    timers = [];
    lanes = createPainter({
      setTimer: (cb, ms) => void timers.push({ at: clock + ms, cb }),
      requestFrame: (cb) => void frames.push(cb),
      busy: () => busy,
      now: () => clock,
      keys,
      afterPaint: (cb) => void painted.push(cb),
    });
  });
  afterEach(() => cleanup());

  // A frame at `now` on the frames' clock; the painter's own clock reads `at`,
  // by default a log pace after the last frame, so that every frame may draw the log.
  const runFrame = (now = 0, at = clock + 100) => {
    clock = at;
    const fired = timers.filter((t) => t.at <= at);
    timers = timers.filter((t) => t.at > at);
    for (const t of fired) t.cb();
    const due = frames;
    frames = [];
    for (const cb of due) cb(now);
  };
  const runUntilIdle = () => {
    for (let i = 0; i < 10 && frames.length > 0; i++) runFrame();
  };

  // Each frame: a new log batch is waiting, as under a steady stream.
  function streamLog(kinds: string[], frameCount: number) {
    for (let i = 0; i < frameCount; i++) {
      lanes.logFrame(() => kinds.push("log"));
      runFrame(i);
    }
  }

  it("log and decoration frames alternate while both have work, and every third frame rests", () => {
    const kinds: string[] = [];
    streamLog(kinds, 6);
    // Six frames, the third and the sixth resting.
    expect(kinds).toEqual(["log", "log", "log", "log"]);

    kinds.length = 0;
    const stop = lanes.animate(document.createElement("span"), () => (kinds.push("decoration"), 0));
    for (let i = 0; i < 9; i++) {
      const before = kinds.length;
      lanes.logFrame(() => kinds.push("log"));
      runFrame(i);
      if (kinds.length === before) kinds.push("rest");
    }
    expect(kinds).toEqual(["decoration", "log", "rest", "decoration", "log", "rest", "decoration", "log", "rest"]);

    stop();
    kinds.length = 0;
    runFrame();
    expect(frames).toHaveLength(0);
  });

  it("log frames come at most one every 100 ms, however often batches wait", () => {
    const ran: number[] = [];
    for (let i = 0; i < 30; i++) {
      lanes.logFrame(() => ran.push(clock));
      runFrame(i * 16, i * 16);
    }
    const gaps = ran.slice(1).map((t, i) => t - ran[i]);
    expect(ran[0]).toBe(0);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(100);
    // Within a frame or two of the pace: a rest or a held frame may come between.
    expect(ran.length).toBeGreaterThanOrEqual(4);
  });

  it("a log frame that cost the page more is followed later: twenty times its cost, from 100 up to 400 ms", () => {
    const ran: number[] = [];
    // The page's first task after the frame comes `cost` ms after the frame began.
    const frameCosting = (at: number, cost: number) => {
      lanes.logFrame(() => ran.push(at));
      runFrame(at, at);
      clock = at + cost;
      for (const cb of painted.splice(0)) cb();
    };
    frameCosting(0, 12);
    for (let t = 16; t < 500; t += 16) frameCosting(t, 2);
    // 240 ms after the first (12 ms), then 100 ms after each cheap one, give
    // or take a frame that rests.
    expect(ran[1]).toBeGreaterThanOrEqual(240);
    expect(ran[1]).toBeLessThan(240 + 3 * 16);
    expect(ran[2] - ran[1]).toBeGreaterThanOrEqual(100);
    expect(ran[2] - ran[1]).toBeLessThan(100 + 3 * 16);
  });

  it.each([
    [2, 100],
    [12, 240],
    [50, 400],
  ])("after a log frame that cost %s ms the next waits %s ms", (cost, pause) => expect(logPauseAfter(cost)).toBe(pause));

  it("a one-shot decoration runs once, the latest request under a key winning", () => {
    const ran: string[] = [];
    lanes.decorate("stats", () => ran.push("old"));
    lanes.decorate("stats", () => ran.push("new"));
    lanes.decorate("other", () => ran.push("other"));
    runUntilIdle();
    expect(ran).toEqual(["new", "other"]);
    expect(frames).toHaveLength(0);
  });

  it("the frame after a key press draws nothing of the lanes, but never two such frames in a row", () => {
    const kinds: string[] = [];
    lanes.logFrame(() => kinds.push("log"));
    keys.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    runFrame();
    expect(kinds).toEqual([]);
    keys.dispatchEvent(new KeyboardEvent("keydown", { key: "b" }));
    runFrame();
    expect(kinds).toEqual(["log"]);
  });

  it("while a request is in flight, up to three frames in a row draw nothing of the lanes", () => {
    const kinds: string[] = [];
    busy = true;
    for (let i = 0; i < 8; i++) {
      const before = kinds.length;
      lanes.logFrame(() => kinds.push("log"));
      runFrame(i);
      if (kinds.length === before) kinds.push("held");
    }
    expect(kinds).toEqual(["held", "held", "held", "log", "held", "held", "held", "log"]);
    busy = false;
    kinds.length = 0;
    lanes.logFrame(() => kinds.push("log"));
    runFrame();
    expect(kinds).toEqual(["log"]);
  });

  it("a paced job waits out the pause after its last run, which grows with what that run cost to draw, on the painter's own clock", () => {
    // The frames' time stamps count from another origin than the painter's clock.
    const frameAt = (t: number) => runFrame(t - 5000, t);
    const ran: number[] = [];
    const pace = (n: number) => lanes.paced("plan", () => ran.push(n));
    pace(1);
    clock = 0;
    frameAt(0);
    expect(ran).toEqual([1]);
    // The next frame comes 40 ms after that run: a costly one, paused 200 ms.
    pace(2);
    pace(3);
    clock = 40;
    frameAt(40);
    for (const t of [100, 150, 199]) {
      clock = t;
      frameAt(t);
    }
    expect(ran).toEqual([1]);
    clock = 201;
    frameAt(201);
    // The latest request under the key, once.
    expect(ran).toEqual([1, 3]);
    clock = 400;
    runUntilIdle();
    expect(ran).toEqual([1, 3]);
    expect(frames).toHaveLength(0);
  });

  it.each([
    [0, 100],
    [30, 150],
    [500, 600],
  ])("after a batch that cost %s ms the pause is %s ms", (cost, pause) => expect(pauseAfter(cost)).toBe(pause));

  it("animated elements are drawn at once, then together when their looks change, with no frame asked for between", () => {
    const seen: string[] = [];
    const stops = ["a", "b"].map((name) =>
      lanes.animate(document.createElement("span"), (_, now) => (seen.push(`${name}@${now}`), 200)),
    );
    runFrame(0, 0);
    expect(seen).toEqual(["a@0", "b@0"]);
    // Nothing waits for a frame; one timer waits for the next change.
    expect(frames).toHaveLength(0);
    expect(timers.map((t) => t.at)).toEqual([200]);
    runFrame(0, 200);
    expect(seen).toEqual(["a@0", "b@0", "a@200", "b@200"]);
    expect(frames).toHaveLength(0);
    // With other work waiting, the change waits for a frame of the lanes.
    lanes.decorate("stats", () => seen.push("stats"));
    runFrame(0, 400);
    runFrame(0, 416);
    expect(seen.slice(4)).toEqual(["stats", "a@416", "b@416"]);
    stops.forEach((stop) => stop());
    runFrame(0, 700);
    expect(seen).toHaveLength(7);
    expect(frames).toHaveLength(0);
    expect(timers).toHaveLength(0);
  });

  it("decoration jobs and animated elements take turns by frame while both wait", () => {
    const kinds: string[] = [];
    const stop = lanes.animate(document.createElement("span"), () => (kinds.push("pulse"), 0));
    const frame = () => {
      const before = kinds.length;
      runFrame();
      if (kinds.length === before) kinds.push("rest");
    };
    frame();
    for (const name of ["stats", "stats again"]) lanes.decorate("stats", () => kinds.push(name));
    frame();
    frame();
    frame();
    lanes.paced("batch", () => kinds.push("batch"));
    for (let i = 0; i < 3; i++) frame();
    // Between the pulse's steps the painter idles on its timer, and that is the rest.
    expect(kinds).toEqual(["pulse", "stats again", "pulse", "pulse", "batch", "pulse", "pulse"]);
    stop();
  });

  it("a job that throws does not stop the lanes", () => {
    const ran: string[] = [];
    lanes.logFrame(() => {
      throw new Error("broken batch");
    });
    lanes.decorate("x", () => ran.push("decoration"));
    expect(() => runFrame()).toThrow("broken batch");
    runFrame();
    expect(ran).toEqual(["decoration"]);
  });

  it("a decoration value changed inside a log frame is shown on the next decoration frame, any other change at once", () => {
    const store = create<{ n: number }>(() => ({ n: 0 }));
    const shown: number[] = [];
    function Probe() {
      const n = useDecorationValue(store.subscribe, () => store.getState().n, "n");
      shown.push(n);
      return <span>{n}</span>;
    }
    const { container } = render(
      <PainterContext.Provider value={lanes}>
        <Probe />
      </PainterContext.Provider>,
    );
    act(() => store.setState({ n: 1 }));
    expect(container.textContent).toBe("1");

    lanes.logFrame(() => store.setState({ n: 2 }));
    act(() => runFrame());
    expect(container.textContent).toBe("1");
    act(() => runUntilIdle());
    expect(container.textContent).toBe("2");
    // Two changes within one log frame: one render, of the last.
    const renders = shown.length;
    lanes.logFrame(() => {
      store.setState({ n: 3 });
      store.setState({ n: 4 });
    });
    act(() => runUntilIdle());
    expect(container.textContent).toBe("4");
    expect(shown.length).toBe(renders + 1);
  });
});
