// Turns of the event loop, given by messages to the window itself. This web
// view carries a MessageChannel's messages through another process (about
// 0.3 ms each, longer while that process is busy), and a zero timer may wait
// for a whole frame; a message to the window comes back in about 13 µs.

export interface Turns {
  /** Calls `task` at a later turn of the event loop, in the order asked; the id cancels it. */
  next(task: () => void): number;
  cancel(id: number): void;
}

/** Turns carried by messages posted to `win` under `key`, one task to a message. */
export function createTurns(win: Window, key: string): Turns {
  const waiting: { id: number; task: (() => void) | null }[] = [];
  let ids = 0;
  win.addEventListener("message", (e: MessageEvent) => {
    if (e.source !== win || e.data !== key) return;
    // A task that throws is reported as its own turn's error; the next message runs the next.
    waiting.shift()?.task?.();
  });
  return {
    next(task) {
      waiting.push({ id: ++ids, task });
      win.postMessage(key, "*");
      return ids;
    },
    cancel(id) {
      const entry = waiting.find((w) => w.id === id);
      if (entry) entry.task = null;
    },
  };
}

type WithImmediate = { setImmediate?: unknown; clearImmediate?: unknown };

/**
 * Gives the window `setImmediate` over its own messages where it has none.
 * The view library's scheduler takes it before a MessageChannel when its
 * module is first run, so this must come first.
 */
export function installImmediate(win: Window & WithImmediate): void {
  if (typeof win.setImmediate === "function" || typeof win.postMessage !== "function") return;
  const turns = createTurns(win, "ostrada-immediate");
  win.setImmediate = (task: (...args: unknown[]) => void, ...args: unknown[]) => turns.next(() => task(...args));
  win.clearImmediate = (id: number) => turns.cancel(id);
}

/** Runs `task` at the event loop's next turn (the immediate above, or the host's own). */
export function nextTurn(task: () => void): void {
  const immediate = (globalThis as WithImmediate).setImmediate;
  if (typeof immediate === "function") immediate(task);
  else setTimeout(task, 0);
}
