import { listen, type Unlisten } from "./bridge";
import type { CommLogEvent, CommLogSummaryEvent, ConnectionStateEvent, DownloadDoneEvent, SimActivityEvent } from "./types";

export const onCommLog = (handler: (payload: CommLogEvent) => void): Promise<Unlisten> =>
  listen<CommLogEvent>("comm-log", handler);

export const onCommLogSummary = (handler: (payload: CommLogSummaryEvent) => void): Promise<Unlisten> =>
  listen<CommLogSummaryEvent>("comm-log-summary", handler);

export const onConnectionState = (handler: (payload: ConnectionStateEvent) => void): Promise<Unlisten> =>
  listen<ConnectionStateEvent>("connection-state", handler);

export const onSimActivity = (handler: (payload: SimActivityEvent) => void): Promise<Unlisten> =>
  listen<SimActivityEvent>("sim-activity", handler);

/** From the window shell, not the back end: a download was written, or could not be. */
export const onDownloadDone = (handler: (payload: DownloadDoneEvent) => void): Promise<Unlisten> =>
  listen<DownloadDoneEvent>("download-done", handler);
