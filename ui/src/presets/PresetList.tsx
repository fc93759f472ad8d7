import { AlertTriangle, FileWarning, Lock } from "lucide-react";
import { Badge, joinClasses } from "../kit";
import { presetProblems, presetSymbolList, protocolLabel, type PresetEntry } from "./model";
import type { UnreadableFile } from "./store";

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
              <span
                title={preset.presetName}
                className={joinClasses("user-text truncate text-[13px] font-medium", isSelected ? "text-primary" : "text-fg")}
              >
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

const fileName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/**
 * The files of the preset folder that hold no preset the list can show, each
 * with its reason: a file mended by hand should not vanish without a word.
 */
export function UnreadableFiles({ files }: { files: readonly UnreadableFile[] }) {
  return (
    <div className="flex max-h-[40%] shrink-0 flex-col gap-1 overflow-y-auto border-t border-border-default pt-2" data-testid="unreadable-presets">
      <div className="flex items-center gap-1.5 text-[11px] font-semibold text-warning">
        <FileWarning size={12} className="shrink-0" />
        읽을 수 없는 파일 {files.length}개
      </div>
      {files.map((f) => (
        <div key={f.path} className="rounded-md bg-warning-soft px-2 py-1.5" data-unreadable={fileName(f.path)} title={f.path}>
          <div className="user-text truncate font-mono text-[11px] text-fg">{fileName(f.path)}</div>
          <div className="user-text text-[11px] break-words text-fg-secondary" data-reason>
            {f.reason}
          </div>
        </div>
      ))}
    </div>
  );
}
