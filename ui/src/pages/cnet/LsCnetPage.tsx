import { ProtocolPage } from "../workbench/ProtocolPage";
import { LS_CNET } from "../workbench/protocols";

export function LsCnetPage() {
  return <ProtocolPage description={LS_CNET} />;
}
