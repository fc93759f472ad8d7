import { useCallback, useState } from "react";
import { errorText } from "../ipc/bridge";
import { cnetRequest, connectSession, disconnectSession, modbusRequest } from "../ipc/commands";
import type {
  CnetRequest,
  CnetResponse,
  ConnectionState,
  ModbusRequest,
  ModbusResponse,
  SessionConfig,
} from "../ipc/types";
import { useOpenedStore } from "./opened";
import { INITIAL_RUNTIME, useConnectionStore } from "./store";

export interface SessionHook {
  sessionId: string;
  state: ConnectionState;
  detail: string | null;
  clientCount: number;
  isConnected: boolean;
  busy: boolean;
  connect: (config: SessionConfig) => Promise<void>;
  disconnect: () => Promise<void>;
  sendModbus: (request: ModbusRequest) => Promise<ModbusResponse>;
  sendCnet: (request: CnetRequest) => Promise<CnetResponse>;
}

export const isLive = (state: ConnectionState) => state === "connected" || state === "listening";

/**
 * Opens a session. Success is not read from the answer: the back end emits
 * "connected" or "listening" before it answers, and that event sets the state.
 */
export async function connectWith(sessionId: string, config: SessionConfig): Promise<void> {
  const { setRuntime } = useConnectionStore.getState();
  useOpenedStore.getState().remember(sessionId, useConnectionStore.getState());
  setRuntime(sessionId, { state: "connecting", detail: null });
  try {
    await connectSession(sessionId, config);
  } catch (reason) {
    setRuntime(sessionId, { state: "disconnected", detail: errorText(reason) });
  }
}

/** Closes a session; whatever the answer, the page shows it closed afterwards. */
export async function disconnectFrom(sessionId: string): Promise<void> {
  const { setRuntime } = useConnectionStore.getState();
  try {
    await disconnectSession(sessionId);
  } catch (reason) {
    setRuntime(sessionId, { detail: errorText(reason) });
  }
  useOpenedStore.getState().forget(sessionId);
  setRuntime(sessionId, { state: "disconnected", clientCount: 0 });
}

/** A page's binding to its session: the live state and the actions on it. */
export function useSessionHook(sessionId: string): SessionHook {
  const runtime = useConnectionStore((s) => s.runtime[sessionId] ?? INITIAL_RUNTIME);
  const [busy, setBusy] = useState(false);

  const connect = useCallback(
    async (config: SessionConfig) => {
      setBusy(true);
      try {
        await connectWith(sessionId, config);
      } finally {
        setBusy(false);
      }
    },
    [sessionId],
  );
  const disconnect = useCallback(async () => {
    setBusy(true);
    try {
      await disconnectFrom(sessionId);
    } finally {
      setBusy(false);
    }
  }, [sessionId]);
  const sendModbus = useCallback((request: ModbusRequest) => modbusRequest(sessionId, request), [sessionId]);
  const sendCnet = useCallback((request: CnetRequest) => cnetRequest(sessionId, request), [sessionId]);

  return {
    sessionId,
    state: runtime.state,
    detail: runtime.detail,
    clientCount: runtime.clientCount,
    isConnected: isLive(runtime.state),
    busy,
    connect,
    disconnect,
    sendModbus,
    sendCnet,
  };
}
