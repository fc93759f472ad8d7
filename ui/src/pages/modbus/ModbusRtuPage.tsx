import { ProtocolPage } from "../workbench/ProtocolPage";
import { MODBUS_RTU } from "../workbench/protocols";

export function ModbusRtuPage() {
  return <ProtocolPage description={MODBUS_RTU} />;
}
