import { ConnectionPanel } from "../../connection/ConnectionPanel";
import { RtuFields } from "../../connection/PageFields";
import { useSessionHook } from "../../connection/SessionHook";
import { rtuConfig } from "../../connection/sessionConfig";
import { usePortList } from "../../connection/usePortList";
import { PresetPicker } from "../../presets/PresetPicker";
import { StatsPanel } from "../../log/StatsPanel";
import { useConnectionStore, type RtuSettings } from "../../stores/connection";
import { ModePanel } from "../workbench/ModePanel";
import { SimulatorNotice } from "../workbench/SimulatorNotice";
import { WorkbenchLayout } from "../workbench/WorkbenchLayout";

const SESSION_ID = "modbus_rtu";
const MODES: { value: RtuSettings["mode"]; label: string }[] = [
  { value: "master", label: "Master" },
  { value: "slave", label: "Slave 시뮬레이터" },
];

export function ModbusRtuPage() {
  const mode = useConnectionStore((s) => s.rtu.mode);
  const patchRtu = useConnectionStore((s) => s.patchRtu);
  const session = useSessionHook(SESSION_ID);
  const { ports, refresh } = usePortList();

  return (
    <WorkbenchLayout
      sessionId={SESSION_ID}
      side={
        <>
          <ModePanel mode={mode} options={MODES} onChange={(m) => patchRtu({ mode: m })}>
            <PresetPicker protocol={SESSION_ID} />
          </ModePanel>
          <ConnectionPanel
            state={session.state}
            onConnect={() => session.connect(rtuConfig(useConnectionStore.getState().rtu))}
            onDisconnect={session.disconnect}
          >
            <RtuFields ports={ports} onRefresh={() => void refresh()} />
          </ConnectionPanel>
          <StatsPanel sessionId={SESSION_ID} />
        </>
      }
      top={mode === "slave" ? <SimulatorNotice title="Slave 시뮬레이터" notice="시뮬레이터 모드" /> : undefined}
    />
  );
}
