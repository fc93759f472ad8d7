import { ConnectionPanel } from "../../connection/ConnectionPanel";
import { TcpFields } from "../../connection/PageFields";
import { useSessionHook } from "../../connection/SessionHook";
import { tcpConfig } from "../../connection/sessionConfig";
import { PresetPicker } from "../../presets/PresetPicker";
import { StatsPanel } from "../../log/StatsPanel";
import { useConnectionStore, type TcpSettings } from "../../stores/connection";
import { ModePanel } from "../workbench/ModePanel";
import { SimulatorNotice } from "../workbench/SimulatorNotice";
import { WorkbenchLayout } from "../workbench/WorkbenchLayout";

const SESSION_ID = "modbus_tcp";
const MODES: { value: TcpSettings["mode"]; label: string }[] = [
  { value: "client", label: "Client" },
  { value: "server", label: "Server 시뮬레이터" },
];

export function ModbusTcpPage() {
  const mode = useConnectionStore((s) => s.tcp.mode);
  const patchTcp = useConnectionStore((s) => s.patchTcp);
  const session = useSessionHook(SESSION_ID);

  return (
    <WorkbenchLayout
      sessionId={SESSION_ID}
      side={
        <>
          <ModePanel mode={mode} options={MODES} onChange={(m) => patchTcp({ mode: m })}>
            <PresetPicker protocol={SESSION_ID} />
          </ModePanel>
          <ConnectionPanel
            state={session.state}
            onConnect={() => session.connect(tcpConfig(useConnectionStore.getState().tcp))}
            onDisconnect={session.disconnect}
          >
            <TcpFields />
          </ConnectionPanel>
          <StatsPanel sessionId={SESSION_ID} />
        </>
      }
      top={
        mode === "server" ? (
          <SimulatorNotice title="Server 시뮬레이터" notice={`시뮬레이터 모드 · 접속 ${session.clientCount}`} />
        ) : undefined
      }
    />
  );
}
