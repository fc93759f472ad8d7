import { ConnectionPanel } from "../../connection/ConnectionPanel";
import { CnetFields } from "../../connection/PageFields";
import { useSessionHook } from "../../connection/SessionHook";
import { cnetConfig } from "../../connection/sessionConfig";
import { usePortList } from "../../connection/usePortList";
import { PresetPicker } from "../../presets/PresetPicker";
import { StatsPanel } from "../../log/StatsPanel";
import { useConnectionStore, type CnetSettings } from "../../stores/connection";
import { ModePanel } from "../workbench/ModePanel";
import { SimulatorNotice } from "../workbench/SimulatorNotice";
import { WorkbenchLayout } from "../workbench/WorkbenchLayout";

const SESSION_ID = "ls_cnet";
const MODES: { value: CnetSettings["mode"]; label: string }[] = [
  { value: "master", label: "Master" },
  { value: "slave", label: "Slave 시뮬레이터" },
];

export function LsCnetPage() {
  const mode = useConnectionStore((s) => s.cnet.mode);
  const patchCnet = useConnectionStore((s) => s.patchCnet);
  const session = useSessionHook(SESSION_ID);
  const { ports, refresh } = usePortList();

  return (
    <WorkbenchLayout
      sessionId={SESSION_ID}
      side={
        <>
          <ModePanel mode={mode} options={MODES} onChange={(m) => patchCnet({ mode: m })}>
            <PresetPicker protocol={SESSION_ID} />
          </ModePanel>
          <ConnectionPanel
            state={session.state}
            onConnect={() => session.connect(cnetConfig(useConnectionStore.getState().cnet))}
            onDisconnect={session.disconnect}
          >
            <CnetFields ports={ports} onRefresh={() => void refresh()} />
          </ConnectionPanel>
          <StatsPanel sessionId={SESSION_ID} />
        </>
      }
      top={mode === "slave" ? <SimulatorNotice title="Slave 시뮬레이터" notice="시뮬레이터 모드" /> : undefined}
    />
  );
}
