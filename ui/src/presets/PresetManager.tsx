import { AlertTriangle, FolderOpen, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../ipc";
import { Badge, Button, Dialog, EmptyState, Field, Input, joinClasses, SegmentedControl, Tabs } from "../kit";
import { usePresetStore } from "./store";
import { useUiStore } from "../stores/ui";
import { openTextFile, saveTextFile } from "./fileOps";
import {
  clonePreset,
  fileStem,
  isProtocolId,
  presetAddressBase,
  presetConnection,
  presetCpuType,
  presetJson,
  presetNameClash,
  presetProblems,
  presetSymbolList,
  presetTemplate,
  presetWordOrder,
  protocolLabel,
  sameJson,
  validatePresetJson,
  type Preset,
  type PresetEntry,
  type ProtocolId,
} from "./model";
import { PresetConnectionForm } from "./PresetConnectionForm";
import { PresetList } from "./PresetList";
import { CLOSED_PROMPT, PresetNamePrompt, type NamePromptState } from "./PresetNamePrompt";
import { SymbolEditor } from "./SymbolEditor";

type Tab = "basic" | "connection" | "symbols";
type Notice = { tone: "success" | "danger" | "info"; text: string } | null;

const NOTICE_COLOURS = { success: "text-success", danger: "text-danger", info: "text-log-info" } as const;
const IMPORT_FILTER = [{ name: "Ostrada Preset", extensions: ["json"] }];
const EXPORT_FILTER = [{ name: "JSON", extensions: ["json"] }];
const IMPORTED = " (가져옴)";

const text = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

/** The preset to show: the kept selection, else the page protocol's active or first preset, else the first. */
export function resolveSelection(
  presets: readonly PresetEntry[],
  selection: string | null,
  protocol: ProtocolId | null,
  active: Record<ProtocolId, string | null>,
): string | null {
  if (selection !== null && presets.some((e) => e.preset.presetName === selection)) return selection;
  if (protocol) {
    const name = active[protocol];
    if (name !== null && presets.some((e) => e.preset.presetName === name)) return name;
    const first = presets.find((e) => e.preset.protocol === protocol);
    if (first) return first.preset.presetName;
  }
  return presets[0]?.preset.presetName ?? null;
}

/**
 * The name an import is saved under. The suffix goes on once as the operator
 * expects; should that name be taken too, a number follows, so neither the
 * listed preset nor the import is lost.
 */
export function importName(presets: readonly PresetEntry[], presetName: string): string {
  const base = presetName.trim() || "가져온 프리셋";
  if (!presetNameClash(presets, base)) return base;
  let name = base + IMPORTED;
  for (let n = 2; presetNameClash(presets, name); n++) name = `${base} (가져옴 ${n})`;
  return name;
}

export function PresetManager() {
  const open = useUiStore((s) => s.presetManagerOpen);
  const openedFor = useUiStore((s) => s.presetManagerProtocol);
  const close = useUiStore((s) => s.closePresetManager);
  const presets = usePresetStore((s) => s.presets);
  const active = usePresetStore((s) => s.active);
  const hiddenBuiltins = usePresetStore((s) => s.hiddenBuiltins);

  const [selection, setSelection] = useState<string | null>(null);
  const [draft, setDraft] = useState<Preset | null>(null);
  // The stored preset's copy the draft started from. Edits never change it in
  // place, so what an edit left alone stays shared with it.
  const [snapshot, setSnapshot] = useState<Preset | null>(null);
  const [tab, setTab] = useState<Tab>("basic");
  const [notice, setNotice] = useState<Notice>(null);
  const [saving, setSaving] = useState(false);
  const [prompt, setPrompt] = useState<NamePromptState>(CLOSED_PROMPT);

  useEffect(() => {
    if (open) setNotice(null);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const chosen = resolveSelection(presets, selection, openedFor, active);
    if (chosen !== selection) setSelection(chosen);
  }, [open, presets, selection, openedFor, active]);

  const stored = useMemo(() => presets.find((e) => e.preset.presetName === selection) ?? null, [presets, selection]);

  // A new selection or a new list starts the draft afresh from the stored
  // preset, in the same render, so an edit never lands on the previous draft.
  const [source, setSource] = useState<PresetEntry | null>(null);
  if (source !== stored) {
    setSource(stored);
    const copy = stored ? clonePreset(stored.preset) : null;
    setDraft(copy);
    setSnapshot(copy);
  }

  const dirty = useMemo(() => draft !== null && !sameJson(draft, snapshot), [draft, snapshot]);
  const problems = useMemo(() => (draft ? presetProblems(draft) : []), [draft]);

  // A notice tells what the last operation did; once the draft moves on it is
  // no longer true ("저장되었습니다." above an unsaved edit), and the footer's
  // unsaved mark says what holds instead.
  const patch = (changes: Record<string, unknown>) => {
    setDraft((d) => (d ? { ...d, ...changes } : d));
    setNotice(null);
  };
  const revert = () => {
    setDraft(snapshot);
    setNotice(null);
  };

  const store = async (preset: Preset, after?: () => Promise<void>) => {
    setSaving(true);
    try {
      await usePresetStore.getState().save(preset);
    } catch (reason) {
      setSaving(false);
      setNotice({ tone: "danger", text: `저장 실패: ${errorText(reason)}` });
      return false;
    }
    try {
      await after?.();
    } catch (reason) {
      setSaving(false);
      setSelection(preset.presetName);
      setNotice({ tone: "danger", text: `삭제 실패: ${errorText(reason)}` });
      return false;
    }
    setSaving(false);
    setSelection(preset.presetName);
    return true;
  };

  const save = async () => {
    if (!draft || !stored) return;
    const name = text(draft.presetName).trim();
    if (name === "") {
      setNotice({ tone: "danger", text: "프리셋 이름을 입력하세요." });
      return;
    }
    if (stored.builtin) {
      setPrompt({ open: true, mode: "saveAs", title: "다른 이름으로 저장", proposedName: `${name} 사본`, protocol: protocolOf(draft), protocolSelectable: false });
      return;
    }
    // Saving onto another preset's name or file would replace it unasked.
    const clash = presetNameClash(presets, name, stored);
    if (clash) {
      setNotice({ tone: "danger", text: `저장 실패: '${clash.preset.presetName}' 프리셋과 이름 또는 파일 이름이 겹칩니다. 다른 이름을 입력하세요.` });
      return;
    }
    const oldName = stored.preset.presetName;
    const renamed = async () => {
      if (oldName === name) return;
      const old = usePresetStore.getState().presets.find((e) => e.preset.presetName === oldName && !e.builtin);
      if (old) await usePresetStore.getState().remove(oldName);
    };
    if (await store({ ...draft, presetName: name }, renamed)) setNotice({ tone: "success", text: "저장되었습니다." });
  };

  const submitPrompt = async (name: string, protocol: ProtocolId) => {
    const mode = prompt.mode;
    setPrompt((p) => ({ ...p, open: false }));
    let preset: Preset | null = null;
    if (mode === "new") preset = presetTemplate(protocol, name);
    else if (mode === "duplicate" && stored) preset = { ...clonePreset(stored.preset), presetName: name };
    else if (mode === "saveAs" && draft) preset = { ...clonePreset(draft), presetName: name };
    if (preset && (await store(preset))) setNotice({ tone: "success", text: "저장되었습니다." });
  };

  const importPreset = async () => {
    let file;
    try {
      file = await openTextFile(IMPORT_FILTER);
    } catch (reason) {
      setNotice({ tone: "danger", text: `가져오기 실패: ${errorText(reason)}` });
      return;
    }
    if (!file) return;
    const parsed = validatePresetJson(file.content);
    if (!parsed) {
      setNotice({ tone: "danger", text: "올바른 프리셋 JSON이 아닙니다." });
      return;
    }
    const name = importName(usePresetStore.getState().presets, parsed.presetName);
    if (await store({ ...parsed, presetName: name })) setNotice({ tone: "success", text: `'${name}' 프리셋을 가져왔습니다.` });
  };

  const exportPreset = async () => {
    const preset = draft ?? stored?.preset;
    if (!preset) return;
    const outcome = await saveTextFile(`${fileStem(text(preset.presetName))}.json`, presetJson(preset), EXPORT_FILTER);
    if (outcome.kind === "saved") setNotice({ tone: "success", text: "프리셋을 내보냈습니다." });
    else if (outcome.kind === "downloaded") setNotice({ tone: "info", text: "브라우저 다운로드로 저장했습니다." });
  };

  const deletePreset = async () => {
    if (!stored) return;
    try {
      await usePresetStore.getState().remove(stored.preset.presetName);
    } catch (reason) {
      setNotice({ tone: "danger", text: `삭제 실패: ${errorText(reason)}` });
      return;
    }
    setSelection(null);
    setNotice({ tone: "success", text: stored.builtin ? "내장 프리셋을 목록에서 제거했습니다." : "삭제되었습니다." });
  };

  const symbols = draft ? presetSymbolList(draft) : [];
  const modbus = draft?.protocol === "modbus_rtu" || draft?.protocol === "modbus_tcp";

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
            <Button
              variant="primary"
              size="sm"
              onClick={() =>
                setPrompt({ open: true, mode: "new", title: "새 프리셋 만들기", proposedName: "새 프리셋", protocol: openedFor ?? "modbus_rtu", protocolSelectable: true })
              }
            >
              <Plus size={14} /> 새로 만들기
            </Button>
            <Button variant="subtle" size="sm" onClick={() => void importPreset()}>
              <FolderOpen size={14} /> 가져오기
            </Button>
            <PresetList
              presets={presets}
              selected={selection}
              onSelect={(name) => {
                setSelection(name);
                setNotice(null);
              }}
            />
            {hiddenBuiltins.length > 0 && (
              <button type="button" className="text-[11px] text-fg-faint hover:text-fg" onClick={() => void usePresetStore.getState().restoreHiddenBuiltins()}>
                {" 숨긴 내장 프리셋 "}
                {hiddenBuiltins.length}개 복원
              </button>
            )}
          </div>
          {draft && stored ? (
            <div className="flex min-w-0 flex-1 flex-col">
              <div className="flex flex-col gap-2 px-5 pt-4">
                <div className="flex items-center gap-2">
                  <h3 className="truncate text-[15px] font-semibold text-fg" data-testid="draft-name">
                    {text(draft.presetName) || "(이름 없음)"}
                  </h3>
                  <Badge tone="primary">{protocolLabel(draft.protocol)}</Badge>
                  {stored.builtin ? <Badge tone="neutral">내장</Badge> : <Badge tone="success">사용자</Badge>}
                  <span className="flex-1" />
                  <Button variant="subtle" size="sm" onClick={() => setPrompt({ open: true, mode: "duplicate", title: "프리셋 복제", proposedName: `${stored.preset.presetName} 사본`, protocol: protocolOf(stored.preset), protocolSelectable: false })}>
                    복제
                  </Button>
                  <Button variant="subtle" size="sm" onClick={() => void exportPreset()}>
                    내보내기
                  </Button>
                  <Button variant="danger" size="sm" onClick={() => void deletePreset()}>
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
                <Tabs<Tab>
                  value={tab}
                  onChange={setTab}
                  items={[
                    { value: "basic", label: "기본 정보" },
                    { value: "connection", label: "연결 설정" },
                    { value: "symbols", label: `심볼 (${symbols.length})` },
                  ]}
                />
              </div>
              <div className={joinClasses("min-h-0 flex-1 px-5 py-4", tab === "symbols" ? "flex flex-col overflow-hidden" : "overflow-y-auto")}>
                {tab === "basic" && (
                  <div className="flex flex-col gap-4">
                    <div className="grid grid-cols-2 gap-4">
                      <Field label="프리셋 이름">
                        <Input aria-label="프리셋 이름" value={text(draft.presetName)} onChange={(e) => patch({ presetName: e.target.value })} />
                      </Field>
                      <Field label="제조사">
                        <Input aria-label="제조사" value={text(draft.manufacturer)} onChange={(e) => patch({ manufacturer: e.target.value })} />
                      </Field>
                      <Field label="버전">
                        <Input aria-label="버전" value={text(draft.version)} onChange={(e) => patch({ version: e.target.value })} />
                      </Field>
                      <Field label="프로토콜">
                        <div className="flex h-9 items-center">
                          <Badge tone="primary">{protocolLabel(draft.protocol)}</Badge>
                        </div>
                      </Field>
                    </div>
                    <Field label="설명">
                      <Input aria-label="설명" value={text(draft.description)} onChange={(e) => patch({ description: e.target.value })} />
                    </Field>
                    {modbus && (
                      <div className="grid grid-cols-2 gap-4">
                        <Field label="주소 표기" hint="PLC: 40001식 1-base · Protocol: 0-base 원시">
                          <SegmentedControl
                            aria-label="주소 표기"
                            value={presetAddressBase(draft, "plc")}
                            onChange={(v) => patch({ addressBase: v })}
                            options={[
                              { value: "plc", label: "PLC (4xxxx)" },
                              { value: "protocol", label: "Protocol" },
                            ]}
                          />
                        </Field>
                        <Field label="워드 순서" hint="32/64비트 값의 워드 정렬">
                          <SegmentedControl
                            aria-label="워드 순서"
                            value={presetWordOrder(draft, "big")}
                            onChange={(v) => patch({ wordOrder: v })}
                            options={[
                              { value: "big", label: "Big (상위 먼저)" },
                              { value: "little", label: "Little (하위 먼저)" },
                            ]}
                          />
                        </Field>
                      </div>
                    )}
                  </div>
                )}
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
                <Button variant="ghost" size="sm" disabled={!dirty} onClick={revert}>
                  되돌리기
                </Button>
                <Button variant="primary" size="sm" loading={saving} disabled={!stored.builtin && !dirty} onClick={() => void save()}>
                  {stored.builtin ? "다른 이름으로 저장" : "저장"}
                </Button>
              </div>
            </div>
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
        onSubmit={(name, protocol) => void submitPrompt(name, protocol)}
        onClose={() => setPrompt((p) => ({ ...p, open: false }))}
      />
    </>
  );
}

// The prompt's protocol matters for a new preset only; a copy keeps its own, even an unknown one.
const protocolOf = (preset: Preset): ProtocolId => (isProtocolId(preset.protocol) ? preset.protocol : "modbus_rtu");
