import { useEffect, useMemo, useState } from "react";
import { errorText } from "../ipc";
import { useUiStore } from "../stores/ui";
import { openTextFile, saveTextFile } from "./fileOps";
import {
  boundPresetNames,
  clonePreset,
  fileStem,
  isProtocolId,
  presetJson,
  presetNameClash,
  presetProblems,
  presetTemplate,
  sameJson,
  validatePresetJson,
  type Preset,
  type PresetEntry,
  type ProtocolId,
} from "./model";
import { usePresetStore } from "./store";


/**
 * A failure's notice: the action's words, then the reason. The back end's own
 * texts already begin with the action's words ("저장 실패: ..."), which are
 * then not said twice.
 */
export function failureText(action: string, reason: unknown): string {
  const text = errorText(reason);
  return text.startsWith(action) ? text : action + text;
}

export type Notice = { tone: "success" | "danger" | "info"; text: string } | null;

export type NamePromptMode = "new" | "duplicate" | "saveAs";

export interface NamePromptState {
  open: boolean;
  mode: NamePromptMode;
  title: string;
  proposedName: string;
  protocol: ProtocolId;
  protocolSelectable: boolean;
}

export const CLOSED_PROMPT: NamePromptState = {
  open: false,
  mode: "new",
  title: "",
  proposedName: "",
  protocol: "modbus_rtu",
  protocolSelectable: false,
};

const IMPORT_FILTER = [{ name: "Ostrada Preset", extensions: ["json"] }];
const EXPORT_FILTER = [{ name: "JSON", extensions: ["json"] }];
const IMPORTED = " (가져옴)";

/** A stored field as the form shows it: absent or null as empty text. */
export const text = (v: unknown) => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

// The prompt's protocol matters for a new preset only; a copy keeps its own, even an unknown one.
const protocolOf = (preset: Preset): ProtocolId => (isProtocolId(preset.protocol) ? preset.protocol : "modbus_rtu");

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

/**
 * The Preset Manager's state and flows: which preset is shown, the draft of
 * its edits, the notice of the last operation, the save in progress and the
 * name prompt, with save (and rename), save-as, new, duplicate, import,
 * export, delete and restore.
 */
export function usePresetDraft() {
  const open = useUiStore((s) => s.presetManagerOpen);
  const openedFor = useUiStore((s) => s.presetManagerProtocol);
  const presets = usePresetStore((s) => s.presets);
  const active = usePresetStore((s) => s.active);

  const [selection, setSelection] = useState<string | null>(null);
  const [draft, setDraft] = useState<Preset | null>(null);
  // The stored preset's copy the draft started from. Edits never change it in
  // place, so what an edit left alone stays shared with it.
  const [snapshot, setSnapshot] = useState<Preset | null>(null);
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
  const select = (name: string) => {
    setSelection(name);
    setNotice(null);
  };

  const store = async (preset: Preset, after?: () => Promise<void>) => {
    setSaving(true);
    try {
      await usePresetStore.getState().save(preset);
    } catch (reason) {
      setSaving(false);
      setNotice({ tone: "danger", text: failureText("저장 실패: ", reason) });
      return false;
    }
    try {
      await after?.();
    } catch (reason) {
      setSaving(false);
      setSelection(preset.presetName);
      setNotice({ tone: "danger", text: failureText("삭제 실패: ", reason) });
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

  const promptNew = () =>
    setPrompt({ open: true, mode: "new", title: "새 프리셋 만들기", proposedName: "새 프리셋", protocol: openedFor ?? "modbus_rtu", protocolSelectable: true });
  const promptDuplicate = () => {
    if (!stored) return;
    setPrompt({ open: true, mode: "duplicate", title: "프리셋 복제", proposedName: `${stored.preset.presetName} 사본`, protocol: protocolOf(stored.preset), protocolSelectable: false });
  };
  const closePrompt = () => setPrompt((p) => ({ ...p, open: false }));

  const submitPrompt = async (name: string, protocol: ProtocolId) => {
    const mode = prompt.mode;
    closePrompt();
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
    const bounded = boundPresetNames(parsed);
    const name = importName(usePresetStore.getState().presets, bounded.presetName);
    if (await store({ ...bounded, presetName: name })) setNotice({ tone: "success", text: `'${name}' 프리셋을 가져왔습니다.` });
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
      setNotice({ tone: "danger", text: failureText("삭제 실패: ", reason) });
      return;
    }
    setSelection(null);
    setNotice({ tone: "success", text: stored.builtin ? "내장 프리셋을 목록에서 제거했습니다." : "삭제되었습니다." });
  };

  const restoreHidden = () => void usePresetStore.getState().restoreHiddenBuiltins();

  return {
    presets,
    selection,
    stored,
    draft,
    dirty,
    problems,
    notice,
    saving,
    prompt,
    select,
    patch,
    revert,
    save,
    promptNew,
    promptDuplicate,
    closePrompt,
    submitPrompt,
    importPreset,
    exportPreset,
    deletePreset,
    restoreHidden,
  };
}

export type PresetDraft = ReturnType<typeof usePresetDraft>;
