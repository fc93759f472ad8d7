import { requestsInFlight } from "../ipc/bridge";
import { onCommLog, onCommLogSummary, onConnectionState, onSimActivity } from "../ipc/events";
import { SESSION_IDS, type SessionId } from "../ipc/types";
import { painter, type Painter } from "../kit/painter";
import { useConnectionStore } from "./store";
import { foldInputs, isSummary, useLogStore, type LogInput } from "../stores/log";

// While the window is hidden no animation frame may run for a long time; past
// this many waiting entries per session the oldest are folded into one
// summary, so that the statistics still count them. The log store keeps far
// fewer lines than this anyway.
export const PENDING_CAP = 100_000;
const PENDING_SLACK = PENDING_CAP / 10;

const isSessionId = (id: string): id is SessionId => (SESSION_IDS as readonly string[]).includes(id);

/** Whether the page's session sends requests and waits for answers (a master or a client), so its tx awaits an rx. */
function asksOnWire(id: SessionId): boolean {
  const s = useConnectionStore.getState();
  if (id === "modbus_rtu") return s.rtu.mode === "master";
  if (id === "modbus_tcp") return s.tcp.mode === "client";
  return s.cnet.mode === "master";
}

export interface BackendEvents {
  /** Subscribes once to the back-end events; later calls do nothing. */
  subscribe(): Promise<void>;
}

/** The binding of the back-end events to the stores, its waiting entries drawn on `on`'s log frames. */
export function createBackendEvents(on: Painter = painter, wire = requestsInFlight): BackendEvents {
  const pending: Record<SessionId, LogInput[]> = { modbus_rtu: [], modbus_tcp: [], ls_cnet: [] };
  let subscribed = false;

  /** Hands each session's waiting entries to the log store in one batch, in arrival order. */
  function flushCommLog(): void {
    const { appendBatch } = useLogStore.getState();
    for (const id of SESSION_IDS) {
      const batch = pending[id];
      if (batch.length === 0) continue;
      pending[id] = [];
      appendBatch(id, batch);
    }
  }

  /** Takes an entry, or the back end's summary of entries it did not send, in arrival order. */
  function receiveCommLog(payload: LogInput): void {
    const id = payload.sessionId;
    if (!isSessionId(id)) return;
    if (!isSummary(payload) && asksOnWire(id)) {
      if (payload.direction === "tx") wire.sentOnWire(id, performance.now());
      else if (payload.direction !== "info") wire.answeredOnWire(id);
    }
    const list = pending[id];
    list.push(payload);
    // Folded in steps so that a long hidden spell costs no copy per event.
    if (list.length > PENDING_CAP + PENDING_SLACK) {
      const oldest = list.splice(0, list.length - PENDING_CAP + 1);
      list.unshift(foldInputs(id, oldest));
    }
    // Applied on the page's next log frame (one request serves every entry
    // until then), which waits for a frame that follows a key press.
    on.logFrame(flushCommLog);
  }

  return {
    async subscribe() {
      if (subscribed) return;
      subscribed = true;
      // A subscription that fails is not reported: the page works without that event.
      // The summaries first, so that no moment has entries folded for a page
      // that hears the entries but not what stands for them.
      await onCommLogSummary(receiveCommLog).catch(() => undefined);
      await onCommLog(receiveCommLog).catch(() => undefined);
      await onConnectionState((p) => {
        // An answer that was awaited will not come over a session that closed.
        if (p.state !== "connected") wire.answeredOnWire(p.sessionId);
        useConnectionStore.getState().setRuntime(p.sessionId, {
          state: p.state,
          detail: p.detail ?? null,
          clientCount: p.clientCount ?? 0,
        });
      }).catch(() => undefined);
      // Heard so that the back end's writes have a taker, but the page has no
      // view of the simulator memory: the payload changes nothing.
      await onSimActivity(() => undefined).catch(() => undefined);
    },
  };
}

/** The page's binding. */
export const backendEvents = createBackendEvents();

/** Subscribes the page once to the back-end events; later calls do nothing. */
export const subscribeBackendEvents = (): Promise<void> => backendEvents.subscribe();
