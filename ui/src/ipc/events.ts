import { listen, type Unlisten } from "./bridge";
import type { CommLogEvent, ConnectionStateEvent, SimActivityEvent } from "./types";

export const onCommLog = (handler: (payload: CommLogEvent) => void): Promise<Unlisten> =>
  listen<CommLogEvent>("comm-log", handler);

export const onConnectionState = (handler: (payload: ConnectionStateEvent) => void): Promise<Unlisten> =>
  listen<ConnectionStateEvent>("connection-state", handler);

export const onSimActivity = (handler: (payload: SimActivityEvent) => void): Promise<Unlisten> =>
  listen<SimActivityEvent>("sim-activity", handler);
