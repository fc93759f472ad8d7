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

// A request seen on the wire whose answer has not been seen after this long
// (a broadcast, a session closed under it) no longer holds any frame.
const WIRE_HOLD_MS = 250;

/**
 * The requests that await their answer: the page's own device requests, and
 * those a master or client session was seen sending on the wire (from the
 * comm log), whoever asked for them. The painter holds its frames while any does.
 */
export const requestsInFlight = {
  count: 0,
  /** Per session, when the oldest request it was seen sending without an answer went out. */
  onWire: new Map<string, number>(),
  sentOnWire(sessionId: string, at: number): void {
    if (!this.onWire.has(sessionId)) this.onWire.set(sessionId, at);
  },
  answeredOnWire(sessionId: string): void {
    this.onWire.delete(sessionId);
  },
  busy(now: number = performance.now()): boolean {
    if (this.count > 0) return true;
    for (const at of this.onWire.values()) if (now - at < WIRE_HOLD_MS) return true;
    return false;
  },
};

/** A device request: `invoke`, counted in flight until it settles. */
export async function deviceRequest<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  requestsInFlight.count++;
  try {
    return await invoke<T>(name, args);
  } finally {
    requestsInFlight.count--;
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
