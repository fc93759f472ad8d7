// The one door to the back end. The window shell puts its bridge into the page
// as window.__OSTRADA__ before any script runs; everything else in ipc/ goes
// through invoke and listen below, so another shell touches this file only.

export type Unlisten = () => void;

/** What the window shell hands a listener: the event's name and its payload. */
export interface ShellEvent {
  event: string;
  payload: unknown;
}

export interface Bridge {
  /** Sends a command by name with its argument object; resolves with the JSON answer or rejects with its text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __OSTRADA__?: Bridge;
  }
}

const NO_SHELL = "창 셸이 없어 백엔드를 호출할 수 없습니다";

let override: Bridge | null = null;

/** Replaces the shell's bridge (tests, and a page opened outside the program). */
export function setBridge(bridge: Bridge | null): void {
  override = bridge;
}

function current(): Bridge | null {
  return override ?? (typeof window !== "undefined" ? (window.__OSTRADA__ ?? null) : null);
}

export function invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = current();
  if (!bridge) return Promise.reject(NO_SHELL);
  return bridge.invoke(name, args) as Promise<T>;
}

// A message port's task runs after every task queued before it was posted.
let port: MessagePort | null = null;
const queued: (() => void)[] = [];
function nextTask(fn: () => void): void {
  if (typeof MessageChannel === "undefined") return void setTimeout(fn, 0);
  if (!port) {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => queued.shift()?.();
    port = channel.port2;
  }
  queued.push(fn);
  port.postMessage(null);
}

/**
 * The page's device requests that have not had their turn: each counts from
 * its call until its answer has been handled, not only received. The caller
 * takes the answer in the microtasks after it arrives and what that schedules
 * (a render of the result) runs as the next task; so a request stops counting
 * a task after that one. The painter holds its frames while any counts.
 */
export const requestsInFlight = {
  count: 0,
  busy(): boolean {
    return this.count > 0;
  },
};

/** A device request: `invoke`, counted in flight until its answer has had its turn. */
export async function deviceRequest<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  requestsInFlight.count++;
  try {
    return await invoke<T>(name, args);
  } finally {
    nextTask(() => nextTask(() => requestsInFlight.count--));
  }
}

/** Subscribes to a back-end event; the handler receives the payload alone. */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const bridge = current();
  if (!bridge) return Promise.reject(NO_SHELL);
  return bridge.listen(event, (e) => handler(e.payload as T));
}

/** A rejection as the text the operator sees: the back end's own text, unchanged. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
