// The one door to the back end. The window shell puts its bridge into the page
// before any script runs; everything else in ipc/ goes through these two
// functions, so pointing the page at another shell touches this file only.

export type Unlisten = () => void;

export interface Bridge {
  /** Sends a command by name with its argument object; resolves with the JSON answer or rejects with its text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a back-end event; the handler receives the payload alone. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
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

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const bridge = current();
  if (!bridge) return Promise.reject(NO_SHELL);
  return bridge.listen(event, handler as (payload: unknown) => void);
}

/** A rejection as the text the operator sees: the back end's own text, unchanged. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}
