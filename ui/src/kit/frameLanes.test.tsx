import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { create } from "zustand";

type Lanes = typeof import("./frameLanes");

describe("frame lanes", () => {
  let frames: FrameRequestCallback[];
  let lanes: Lanes;

  beforeEach(async () => {
    vi.resetModules();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    lanes = await import("./frameLanes");
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  const runFrame = (now = 0) => {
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
      lanes.requestLogFrame(() => kinds.push("log"));
      runFrame(i);
    }
  }

  it("log and decoration frames alternate while both have work, and every third frame rests", () => {
    const kinds: string[] = [];
    streamLog(kinds, 6);
    // Six frames, the third and the sixth resting.
    expect(kinds).toEqual(["log", "log", "log", "log"]);

    kinds.length = 0;
    const stop = lanes.addDecorationTicker(() => kinds.push("decoration"));
    for (let i = 0; i < 9; i++) {
      const before = kinds.length;
      lanes.requestLogFrame(() => kinds.push("log"));
      runFrame(i);
      if (kinds.length === before) kinds.push("rest");
    }
    expect(kinds).toEqual(["decoration", "log", "rest", "decoration", "log", "rest", "decoration", "log", "rest"]);

    stop();
    kinds.length = 0;
    runFrame();
    expect(frames).toHaveLength(0);
  });

  it("a one-shot decoration runs once, the latest request under a key winning", () => {
    const ran: string[] = [];
    lanes.requestDecoration("stats", () => ran.push("old"));
    lanes.requestDecoration("stats", () => ran.push("new"));
    lanes.requestDecoration("other", () => ran.push("other"));
    runUntilIdle();
    expect(ran).toEqual(["new", "other"]);
    expect(frames).toHaveLength(0);
  });

  it("the frame after a key press draws nothing of the lanes, but never two such frames in a row", () => {
    const kinds: string[] = [];
    lanes.requestLogFrame(() => kinds.push("log"));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    runFrame();
    expect(kinds).toEqual([]);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "b" }));
    runFrame();
    expect(kinds).toEqual(["log"]);
  });

  it("while page work is under way, up to three frames in a row draw nothing of the lanes", async () => {
    const kinds: string[] = [];
    let finish: () => void = () => undefined;
    const held = lanes.holdFramesWhile(new Promise<void>((r) => (finish = r)));
    for (let i = 0; i < 8; i++) {
      const before = kinds.length;
      lanes.requestLogFrame(() => kinds.push("log"));
      runFrame(i);
      if (kinds.length === before) kinds.push("held");
    }
    expect(kinds).toEqual(["held", "held", "held", "log", "held", "held", "held", "log"]);
    finish();
    await held;
    kinds.length = 0;
    lanes.requestLogFrame(() => kinds.push("log"));
    runFrame();
    expect(kinds).toEqual(["log"]);
  });

  it("a job that throws does not stop the lanes", () => {
    const ran: string[] = [];
    lanes.requestLogFrame(() => {
      throw new Error("broken batch");
    });
    lanes.requestDecoration("x", () => ran.push("decoration"));
    expect(() => runFrame()).toThrow("broken batch");
    runFrame();
    expect(ran).toEqual(["decoration"]);
  });

  it("a decoration value changed inside a log frame is shown on the next decoration frame, any other change at once", () => {
    const store = create<{ n: number }>(() => ({ n: 0 }));
    const shown: number[] = [];
    function Probe() {
      const n = lanes.useDecorationValue(store.subscribe, () => store.getState().n, "n");
      shown.push(n);
      return <span>{n}</span>;
    }
    const { container } = render(<Probe />);
    act(() => store.setState({ n: 1 }));
    expect(container.textContent).toBe("1");

    lanes.requestLogFrame(() => store.setState({ n: 2 }));
    act(() => runFrame());
    expect(container.textContent).toBe("1");
    act(() => runUntilIdle());
    expect(container.textContent).toBe("2");
    // Two changes within one log frame: one render, of the last.
    const renders = shown.length;
    lanes.requestLogFrame(() => {
      store.setState({ n: 3 });
      store.setState({ n: 4 });
    });
    act(() => runUntilIdle());
    expect(container.textContent).toBe("4");
    expect(shown.length).toBe(renders + 1);
  });
});
