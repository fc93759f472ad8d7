import { Cable, Cpu, FileCode, Network, Settings, type LucideIcon } from "lucide-react";
import { lazy, Suspense, type ComponentType } from "react";
import { LsCnetPage } from "../pages/cnet/LsCnetPage";
import { ModbusRtuPage } from "../pages/modbus/ModbusRtuPage";
import { ModbusTcpPage } from "../pages/modbus/ModbusTcpPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import type { ViewId } from "../stores/ui";

export interface ViewEntry {
  icon: LucideIcon;
  page: ComponentType;
}

// The Script Runner and its YAML reader load only when the page is first shown.
const ScriptRunnerPage = lazy(() => import("../pages/script/ScriptRunnerPage").then((m) => ({ default: m.ScriptRunnerPage })));
function ScriptPage() {
  return (
    <Suspense fallback={null}>
      <ScriptRunnerPage />
    </Suspense>
  );
}

// Which page fills the main area for each view.
export const ViewTable: Record<ViewId, ViewEntry> = {
  modbus_rtu: { icon: Cable, page: ModbusRtuPage },
  modbus_tcp: { icon: Network, page: ModbusTcpPage },
  ls_cnet: { icon: Cpu, page: LsCnetPage },
  script: { icon: FileCode, page: ScriptPage },
  settings: { icon: Settings, page: SettingsPage },
};

export const NAV_PAGES: readonly ViewId[] = ["modbus_rtu", "modbus_tcp", "ls_cnet", "script"];
