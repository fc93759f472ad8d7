import { Cable, Cpu, FileCode, Network, Settings, type LucideIcon } from "lucide-react";
import type { ComponentType } from "react";
import { LsCnetPage } from "../pages/cnet/LsCnetPage";
import { ModbusRtuPage } from "../pages/modbus/ModbusRtuPage";
import { ModbusTcpPage } from "../pages/modbus/ModbusTcpPage";
import { NotBuiltPage } from "../pages/NotBuiltPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import type { ViewId } from "../stores/ui";

export interface ViewEntry {
  icon: LucideIcon;
  page: ComponentType;
}

const notBuilt = (title: string): ComponentType =>
  function PendingPage() {
    return <NotBuiltPage title={title} />;
  };

// Which page fills the main area for each view; a page that is still missing
// says so instead of pretending to work.
export const ViewTable: Record<ViewId, ViewEntry> = {
  modbus_rtu: { icon: Cable, page: ModbusRtuPage },
  modbus_tcp: { icon: Network, page: ModbusTcpPage },
  ls_cnet: { icon: Cpu, page: LsCnetPage },
  script: { icon: FileCode, page: notBuilt("스크립트 러너") },
  settings: { icon: Settings, page: SettingsPage },
};

export const NAV_PAGES: readonly ViewId[] = ["modbus_rtu", "modbus_tcp", "ls_cnet", "script"];
