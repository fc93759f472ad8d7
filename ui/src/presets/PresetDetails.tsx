import { AlertTriangle } from "lucide-react";
import { Badge, Button, joinClasses, Tabs } from "../kit";
import { presetConnection, presetCpuType, presetSymbolList, protocolLabel, type Preset, type PresetEntry } from "./model";
import { PresetBasicForm } from "./PresetBasicForm";
import { PresetConnectionForm } from "./PresetConnectionForm";
import { SymbolEditor } from "./SymbolEditor";
import { text, type PresetDraft } from "./usePresetDraft";

export type PresetTab = "basic" | "connection" | "symbols";

const NOTICE_COLOURS = { success: "text-success", danger: "text-danger", info: "text-log-info" } as const;

interface PresetDetailsProps {
  manager: PresetDraft;
  draft: Preset;
  stored: PresetEntry;
  tab: PresetTab;
  onTab: (tab: PresetTab) => void;
}

/** The shown preset: its header and actions, what is wrong with it, the three tabs and the save row. */
export function PresetDetails({ manager, draft, stored, tab, onTab }: PresetDetailsProps) {
  const { patch, problems, notice, dirty, saving } = manager;
  const symbols = presetSymbolList(draft);
  return (
    <div className="flex min-w-0 flex-1 flex-col">
      <div className="flex flex-col gap-2 px-5 pt-4">
        <div className="flex items-center gap-2">
          <h3 className="user-text min-w-0 truncate text-[15px] font-semibold text-fg" data-testid="draft-name" title={text(draft.presetName)}>
            {text(draft.presetName) || "(이름 없음)"}
          </h3>
          <Badge tone="primary">{protocolLabel(draft.protocol)}</Badge>
          {stored.builtin ? <Badge tone="neutral">내장</Badge> : <Badge tone="success">사용자</Badge>}
          <span className="flex-1" />
          <Button variant="subtle" size="sm" onClick={manager.promptDuplicate}>
            복제
          </Button>
          <Button variant="subtle" size="sm" onClick={() => void manager.exportPreset()}>
            내보내기
          </Button>
          <Button variant="danger" size="sm" onClick={() => void manager.deletePreset()}>
            삭제
          </Button>
        </div>
        {stored.builtin && (
          <p className="text-[12px] text-fg-faint">내장 프리셋입니다. 편집 내용은 '다른 이름으로 저장'으로만 보관됩니다.</p>
        )}
        {problems.length > 0 && (
          <div className="flex gap-2 rounded-md bg-warning-soft px-3 py-2 text-[12px] text-warning" data-testid="preset-problems">
            <AlertTriangle size={14} className="mt-0.5 shrink-0" />
            <div>
              {problems.map((p) => (
                <div key={p}>{p}</div>
              ))}
            </div>
          </div>
        )}
        <Tabs<PresetTab>
          value={tab}
          onChange={onTab}
          items={[
            { value: "basic", label: "기본 정보" },
            { value: "connection", label: "연결 설정" },
            { value: "symbols", label: `심볼 (${symbols.length})` },
          ]}
        />
      </div>
      <div className={joinClasses("min-h-0 flex-1 px-5 py-4", tab === "symbols" ? "flex flex-col overflow-hidden" : "overflow-y-auto")}>
        {tab === "basic" && <PresetBasicForm draft={draft} patch={patch} />}
        {tab === "connection" && (
          <PresetConnectionForm protocol={text(draft.protocol)} value={presetConnection(draft)} onChange={(connection) => patch({ connection })} />
        )}
        {tab === "symbols" && (
          <SymbolEditor
            protocol={text(draft.protocol)}
            symbols={symbols}
            cpuType={presetCpuType(draft)}
            onChange={(next) => patch({ symbols: next })}
            fileBaseName={text(draft.presetName)}
          />
        )}
      </div>
      <div className="flex items-center gap-2 border-t border-border-default px-5 py-3">
        <div className="min-w-0 flex-1 truncate text-[12px]" data-testid="manager-notice">
          {notice ? (
            <span className={NOTICE_COLOURS[notice.tone]}>{notice.text}</span>
          ) : dirty ? (
            <span className="text-warning">● 저장되지 않은 변경사항</span>
          ) : (
            <span className="text-fg-faint">모든 변경사항 저장됨</span>
          )}
        </div>
        <Button variant="ghost" size="sm" disabled={!dirty} onClick={manager.revert}>
          되돌리기
        </Button>
        <Button variant="primary" size="sm" loading={saving} disabled={!stored.builtin && !dirty} onClick={() => void manager.save()}>
          {stored.builtin ? "다른 이름으로 저장" : "저장"}
        </Button>
      </div>
    </div>
  );
}
