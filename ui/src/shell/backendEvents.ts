import { onCommLog, onConnectionState, onSimActivity } from "../ipc/events";
import { SESSION_IDS, type CommLogEvent, type SessionId, type SimActivityEvent } from "../ipc/types";
import { requestLogFrame } from "../kit/frameLanes";
import { useConnectionStore } from "../stores/connection";
import { useLogStore } from "../stores/log";

// While the window is hidden no animation frame may run for a long time; past
// this many waiting entries per session the oldest are dropped. The log store
// keeps far fewer than this anyway.
const PENDING_CAP = 100_000;
const PENDING_SLACK = PENDING_CAP / 10;

const pending: Record<SessionId, CommLogEvent[]> = { modbus_rtu: [], modbus_tcp: [], ls_cnet: [] };
let subscribed = false;

/** Listeners for simulator writes; nothing registers one, so the events change nothing. */
export const simActivityListeners = new Set<(payload: SimActivityEvent) => void>();

const isSessionId = (id: string): id is SessionId => (SESSION_IDS as readonly string[]).includes(id);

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

function receiveCommLog(payload: CommLogEvent): void {
  if (!isSessionId(payload.sessionId)) return;
  const list = pending[payload.sessionId];
  list.push(payload);
  // Trimmed in steps so that a long hidden spell costs no copy per event.
  if (list.length > PENDING_CAP + PENDING_SLACK) list.splice(0, list.length - PENDING_CAP);
  // Applied on the page's next log frame (one request serves every entry
  // until then), which waits for a frame that follows a key press.
  requestLogFrame(flushCommLog);
}

/** Subscribes once per page to the three back-end events; later calls do nothing. */
export async function subscribeBackendEvents(): Promise<void> {
  if (subscribed) return;
  subscribed = true;
  // A subscription that fails is not reported: the page works without that event.
  await onCommLog(receiveCommLog).catch(() => undefined);
  await onConnectionState((p) => {
    useConnectionStore.getState().setRuntime(p.sessionId, {
      state: p.state,
      detail: p.detail ?? null,
      clientCount: p.clientCount ?? 0,
    });
  }).catch(() => undefined);
  await onSimActivity((p) => {
    for (const listener of simActivityListeners) listener(p);
  }).catch(() => undefined);
}
