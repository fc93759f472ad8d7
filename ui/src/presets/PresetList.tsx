import { AlertTriangle, Lock } from "lucide-react";
import { Badge, joinClasses } from "../kit";
import { presetProblems, presetSymbolList, protocolLabel, type PresetEntry } from "./model";

export interface PresetListProps {
  presets: readonly PresetEntry[];
  selected: string | null;
  onSelect: (name: string) => void;
}

export function PresetList({ presets, selected, onSelect }: PresetListProps) {
  if (presets.length === 0) {
    return (
      <div className="rounded-lg border border-border-default p-4 text-center">
        <div className="text-[13px] font-semibold text-fg">프리셋 없음</div>
        <div className="mt-1 text-[12px] text-fg-faint">[새로 만들기]로 프리셋을 추가하세요.</div>
      </div>
    );
  }
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto" role="listbox" aria-label="프리셋 목록">
      {presets.map((entry) => {
        const { preset } = entry;
        const isSelected = preset.presetName === selected;
        const problems = presetProblems(preset);
        return (
          <button
            key={preset.presetName}
            type="button"
            role="option"
            aria-selected={isSelected}
            data-preset={preset.presetName}
            onClick={() => onSelect(preset.presetName)}
            className={joinClasses(
              "flex shrink-0 flex-col gap-1 rounded-md px-2.5 py-2 text-left transition-colors",
              isSelected ? "bg-primary-soft" : "hover:bg-surface-2",
            )}
          >
            <span className="flex min-w-0 items-center gap-1.5">
              <span className={joinClasses("truncate text-[13px] font-medium", isSelected ? "text-primary" : "text-fg")}>
                {preset.presetName}
              </span>
              {entry.builtin && <Lock size={11} className="shrink-0 text-fg-faint" aria-label="내장" />}
            </span>
            <span className="flex flex-wrap items-center gap-1">
              <Badge tone={isSelected ? "primary" : "neutral"}>{protocolLabel(preset.protocol)}</Badge>
              <span className="text-[11px] text-fg-faint">심볼 {presetSymbolList(preset).length}</span>
              {problems.length > 0 && (
                <Badge tone="warning" title={problems.join("\n")}>
                  <AlertTriangle size={11} className="mr-0.5" />
                  확인 필요
                </Badge>
              )}
            </span>
          </button>
        );
      })}
    </div>
  );
}
