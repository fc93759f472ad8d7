import { ProtocolPage } from "../workbench/ProtocolPage";
import { MODBUS_TCP } from "../workbench/protocols";

export function ModbusTcpPage() {
  return <ProtocolPage description={MODBUS_TCP} />;
}
