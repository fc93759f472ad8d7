import { FolderOpen, Plus } from "lucide-react";
import { useState } from "react";
import { Button, Dialog, EmptyState } from "../kit";
import { useUiStore } from "../stores/ui";
import { PresetDetails, type PresetTab } from "./PresetDetails";
import { PresetList, UnreadableFiles } from "./PresetList";
import { PresetNamePrompt } from "./PresetNamePrompt";
import { usePresetStore } from "./store";
import { usePresetDraft } from "./usePresetDraft";

export function PresetManager() {
  const open = useUiStore((s) => s.presetManagerOpen);
  const close = useUiStore((s) => s.closePresetManager);
  const hiddenBuiltins = usePresetStore((s) => s.hiddenBuiltins);
  const unreadable = usePresetStore((s) => s.unreadable);
  const manager = usePresetDraft();
  const { presets, selection, draft, stored, prompt } = manager;
  const [tab, setTab] = useState<PresetTab>("basic");

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={(o) => !o && close()}
        size="xl"
        className="max-w-[72rem]"
        title="프리셋 매니저"
        description="장비별 연결 설정과 심볼 맵을 관리합니다"
        bodyClassName="h-[68vh] p-0 overflow-hidden"
      >
        <div className="flex h-full min-h-0" data-testid="preset-manager">
          <div className="flex w-[240px] shrink-0 flex-col gap-2 border-r border-border-default p-3">
            <Button variant="primary" size="sm" onClick={manager.promptNew}>
              <Plus size={14} /> 새로 만들기
            </Button>
            <Button variant="subtle" size="sm" onClick={() => void manager.importPreset()}>
              <FolderOpen size={14} /> 가져오기
            </Button>
            <PresetList presets={presets} selected={selection} onSelect={manager.select} />
            {unreadable.length > 0 && <UnreadableFiles files={unreadable} />}
            {hiddenBuiltins.length > 0 && (
              <button type="button" className="text-[11px] text-fg-faint hover:text-fg" onClick={manager.restoreHidden}>
                {" 숨긴 내장 프리셋 "}
                {hiddenBuiltins.length}개 복원
              </button>
            )}
          </div>
          {draft && stored ? (
            <PresetDetails manager={manager} draft={draft} stored={stored} tab={tab} onTab={setTab} />
          ) : (
            <div className="min-w-0 flex-1">
              <EmptyState title="프리셋을 선택하세요" hint="왼쪽 목록에서 프리셋을 선택하거나 새로 만드세요." />
            </div>
          )}
        </div>
      </Dialog>
      <PresetNamePrompt
        state={prompt}
        existing={presets}
        onSubmit={(name, protocol) => void manager.submitPrompt(name, protocol)}
        onClose={manager.closePrompt}
      />
    </>
  );
}
