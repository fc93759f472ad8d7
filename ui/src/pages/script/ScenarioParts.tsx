import { TriangleAlert } from "lucide-react";
import { Badge } from "../../kit";
import type { parseScenario, PlanRow, Scenario } from "../../scenario/scenario";
import { ProtocolLabels, useActivePreset } from "./presetAccess";

export function ScenarioStatus({ text, parsed, rows, by }: { text: string; parsed: ReturnType<typeof parseScenario>; rows: number; by?: string }) {
  let body;
  if (text.trim() === "") body = <span className="text-fg-faint">시나리오를 입력하세요.</span>;
  else if (parsed.ok) body = <span className="text-success">✓ 유효한 시나리오 · {rows}개 단계</span>;
  else
    body = (
      <span className="flex items-start gap-1.5 text-danger">
        <TriangleAlert size={13} className="mt-[3px] shrink-0" />
        <span className="min-w-0 break-words">{parsed.error}</span>
      </span>
    );
  return (
    <div className="shrink-0 text-[12px]" data-testid="scenario-status" data-checked-by={by} data-selectable>
      {body}
    </div>
  );
}

export function PresetLine({ scenario, rows }: { scenario: Scenario; rows: PlanRow[] }) {
  const active = useActivePreset(scenario.protocol);
  const label = ProtocolLabels[scenario.protocol];
  const needsSymbols = rows.some((r) => r.step.action === "read" || r.step.action === "write");
  if (needsSymbols && !active)
    return (
      <div className="flex shrink-0 items-start gap-1.5 border-b border-border-default bg-warning-soft px-4 py-2 text-[12px] text-warning" data-testid="preset-warning">
        <TriangleAlert size={13} className="mt-[3px] shrink-0" />
        <span>{label} 활성 프리셋이 없어 심볼을 해석할 수 없습니다. 설정 전에 해당 페이지에서 프리셋을 활성화하세요.</span>
      </div>
    );
  return (
    <div className="flex shrink-0 items-center border-b border-border-default px-4 py-2">
      <Badge data-testid="preset-badge">
        {label} · 프리셋: <span className="user-text">{active ? active.preset.presetName : "없음 (심볼 불필요)"}</span>
      </Badge>
    </div>
  );
}

