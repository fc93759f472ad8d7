import type { ComponentType, ReactNode } from "react";
import { ConnectionPanel } from "../../connection/ConnectionPanel";
import { isLive, useSessionHook } from "../../connection/SessionHook";
import { usePortList } from "../../connection/usePortList";
import type { PortListEntry, SessionConfig, SessionId } from "../../ipc/types";
import type { SegmentOption } from "../../kit";
import { StatsPanel } from "../../log/StatsPanel";
import { PresetPicker } from "../../presets/PresetPicker";
import { ModePanel } from "./ModePanel";
import { SimulatorNotice } from "./SimulatorNotice";
import type { WatchReader } from "./useWatch";
import { WatchPanel } from "./WatchPanel";
import { WorkbenchLayout } from "./WorkbenchLayout";

export interface PortProps {
  ports: readonly PortListEntry[];
  onRefresh: () => void;
}

/**
 * What makes one protocol's workbench: everything else (the side column,
 * the request panel or the simulator notice, the Watch and the log, the
 * mode switch that changes the layout but not the open session) is the
 * same for every protocol. A further protocol is one more of these.
 */
export interface ProtocolDescription<M extends string = string> {
  sessionId: SessionId;
  modes: SegmentOption<M>[];
  /** The mode in which the page sends requests; the other one simulates a device. */
  masterMode: M;
  useMode: () => M;
  setMode: (mode: M) => void;
  /** The page lists serial ports each time it is shown. */
  serial: boolean;
  /** The connection fields of the current mode. */
  Fields: ComponentType<PortProps>;
  /** The configuration sent on "연결", read from the store as it stands. */
  config: () => SessionConfig;
  /** The unit id or station number that requests and the Watch carry. */
  useTarget: () => number;
  /** How the Watch reads and shows the active preset's watched symbols. */
  watch: WatchReader;
  /** The request panel of the master or client mode. */
  RequestPanel: ComponentType<{ target: number }>;
  simulatorTitle: string;
  simulatorNotice: (clientCount: number) => string;
}

function PortFields({ Fields }: { Fields: ComponentType<PortProps> }) {
  const { ports, refresh } = usePortList();
  return <Fields ports={ports} onRefresh={() => void refresh()} />;
}

const noPorts: PortListEntry[] = [];
const ignore = () => undefined;

export function ProtocolPage<M extends string>({ description: d }: { description: ProtocolDescription<M> }) {
  const mode = d.useMode();
  const target = d.useTarget();
  const session = useSessionHook(d.sessionId);
  const master = mode === d.masterMode;
  const fields: ReactNode = d.serial ? <PortFields Fields={d.Fields} /> : <d.Fields ports={noPorts} onRefresh={ignore} />;

  return (
    <WorkbenchLayout
      sessionId={d.sessionId}
      side={
        <>
          <ModePanel mode={mode} options={d.modes} onChange={d.setMode} locked={session.state !== "disconnected"}>
            <PresetPicker protocol={d.sessionId} />
          </ModePanel>
          <ConnectionPanel
            state={session.state}
            detail={session.detail}
            onConnect={() => session.connect(d.config())}
            onDisconnect={session.disconnect}
          >
            {fields}
          </ConnectionPanel>
          <StatsPanel sessionId={d.sessionId} />
        </>
      }
      top={
        master ? (
          <d.RequestPanel target={target} />
        ) : (
          <SimulatorNotice title={d.simulatorTitle} notice={d.simulatorNotice(session.clientCount)} />
        )
      }
      watch={<WatchPanel sessionId={d.sessionId} reader={d.watch} enabled={master && isLive(session.state)} target={target} />}
    />
  );
}
