import { SquareTerminal } from "lucide-react";
import { EmptyState, Panel } from "../../kit";

/** Shown in place of the request panel while the page simulates a device. */
export function SimulatorNotice({ title, notice }: { title: string; notice: string }) {
  return (
    <Panel title={title} bodyClassName="p-0">
      <EmptyState icon={<SquareTerminal size={24} />} title={notice} className="h-auto py-8" />
    </Panel>
  );
}
