import { describe, expect, it } from "vitest";
import { createTurns, installImmediate } from "./turns";

const settle = () => new Promise((r) => setTimeout(r, 20));

type FakeWindow = Window & {
  setImmediate?: (f: (...a: unknown[]) => void, ...a: unknown[]) => number;
  clearImmediate?: (id: number) => void;
};

/** A window whose messages to itself arrive at a later turn, as a browser's do. */
function fakeWindow(extra: Record<string, unknown> = {}): FakeWindow {
  const target = new EventTarget();
  const win = Object.assign(target, {
    postMessage(data: unknown) {
      setTimeout(() => target.dispatchEvent(new MessageEvent("message", { data, source: win as unknown as Window })), 0);
    },
    ...extra,
  });
  return win as unknown as FakeWindow;
}

describe("turns carried by messages to the window", () => {
  it("runs tasks at a later turn in the order asked, each once, skipping cancelled ones", async () => {
    const turns = createTurns(fakeWindow(), "k");
    const ran: number[] = [];
    turns.next(() => ran.push(1));
    const second = turns.next(() => ran.push(2));
    turns.next(() => ran.push(3));
    turns.cancel(second);
    expect(ran).toEqual([]);
    await settle();
    expect(ran).toEqual([1, 3]);
  });

  it("runs nothing for another key or another sender's message", async () => {
    const win = fakeWindow();
    const turns = createTurns(win, "k");
    const ran: string[] = [];
    turns.next(() => ran.push("first"));
    win.dispatchEvent(new MessageEvent("message", { data: "k", source: null }));
    win.dispatchEvent(new MessageEvent("message", { data: "other", source: win }));
    expect(ran).toEqual([]);
    await settle();
    expect(ran).toEqual(["first"]);
  });

  it("runs the next task after one that throws", async () => {
    const win = fakeWindow();
    const turns = createTurns(win, "k");
    const ran: string[] = [];
    // The throw is reported as the turn's own error; kept from failing the run.
    const onError = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", onError);
    try {
      turns.next(() => {
        throw new Error("boom");
      });
      turns.next(() => ran.push("after"));
      await settle();
    } finally {
      window.removeEventListener("error", onError);
    }
    expect(ran).toEqual(["after"]);
  });
});

describe("installImmediate", () => {
  it("gives a window without one a setImmediate that passes its arguments, and a clearImmediate", async () => {
    const win = fakeWindow();
    installImmediate(win);
    const seen: unknown[] = [];
    win.setImmediate!((a: unknown, b: unknown) => seen.push([a, b]), "x", 2);
    win.clearImmediate!(win.setImmediate!(() => seen.push("cleared")));
    await settle();
    expect(seen).toEqual([["x", 2]]);
  });

  it("keeps a host's own", () => {
    const own = () => 0;
    const win = fakeWindow({ setImmediate: own });
    installImmediate(win);
    expect(win.setImmediate).toBe(own);
  });
});
