import { CnetFields, RtuFields, TcpFields } from "../../connection/PageFields";
import { cnetConfig, rtuConfig, tcpConfig } from "../../connection/sessionConfig";
import { useConnectionStore, type CnetSettings, type RtuSettings, type TcpSettings } from "../../connection/store";
import { CnetRequestPanel } from "../cnet/CnetRequestPanel";
import { ModbusRequestPanel } from "../modbus/ModbusRequestPanel";
import type { ProtocolDescription } from "./ProtocolPage";
import { cnetWatch, modbusWatch } from "./useWatch";

const store = () => useConnectionStore.getState();

export const MODBUS_RTU: ProtocolDescription<RtuSettings["mode"]> = {
  sessionId: "modbus_rtu",
  modes: [
    { value: "master", label: "Master" },
    { value: "slave", label: "Slave 시뮬레이터" },
  ],
  masterMode: "master",
  useMode: () => useConnectionStore((s) => s.rtu.mode),
  setMode: (mode) => store().patchRtu({ mode }),
  serial: true,
  Fields: RtuFields,
  config: () => rtuConfig(store().rtu),
  useTarget: () => useConnectionStore((s) => s.rtu.unitId ?? 1),
  watch: modbusWatch,
  RequestPanel: ({ target }) => <ModbusRequestPanel sessionId="modbus_rtu" unitId={target} />,
  simulatorTitle: "Slave 시뮬레이터",
  simulatorNotice: () => "시뮬레이터 모드",
};

export const MODBUS_TCP: ProtocolDescription<TcpSettings["mode"]> = {
  sessionId: "modbus_tcp",
  modes: [
    { value: "client", label: "Client" },
    { value: "server", label: "Server 시뮬레이터" },
  ],
  masterMode: "client",
  useMode: () => useConnectionStore((s) => s.tcp.mode),
  setMode: (mode) => store().patchTcp({ mode }),
  serial: false,
  Fields: TcpFields,
  config: () => tcpConfig(store().tcp),
  useTarget: () => useConnectionStore((s) => s.tcp.unitId ?? 1),
  watch: modbusWatch,
  RequestPanel: ({ target }) => <ModbusRequestPanel sessionId="modbus_tcp" unitId={target} />,
  simulatorTitle: "Server 시뮬레이터",
  simulatorNotice: (clients) => `시뮬레이터 모드 · 접속 ${clients}`,
};

function CnetMasterPanel({ target }: { target: number }) {
  const cpuType = useConnectionStore((s) => s.cnet.cpuType);
  return <CnetRequestPanel sessionId="ls_cnet" stationNo={target} cpuType={cpuType} />;
}

export const LS_CNET: ProtocolDescription<CnetSettings["mode"]> = {
  sessionId: "ls_cnet",
  modes: [
    { value: "master", label: "Master" },
    { value: "slave", label: "Slave 시뮬레이터" },
  ],
  masterMode: "master",
  useMode: () => useConnectionStore((s) => s.cnet.mode),
  setMode: (mode) => store().patchCnet({ mode }),
  serial: true,
  Fields: CnetFields,
  config: () => cnetConfig(store().cnet),
  useTarget: () => useConnectionStore((s) => s.cnet.stationNo ?? 0),
  watch: cnetWatch,
  RequestPanel: CnetMasterPanel,
  simulatorTitle: "Slave 시뮬레이터",
  simulatorNotice: () => "시뮬레이터 모드",
};
