import { useEffect, useRef, useState } from "react";
import { Button, Dialog, Field, Input, Select, type SelectOption } from "../kit";
import { boundName, PROTOCOL_IDS, ProtocolLabels, presetNameClash, type PresetEntry, type ProtocolId } from "./model";
import type { NamePromptState } from "./usePresetDraft";

export interface PresetNamePromptProps {
  state: NamePromptState;
  /** The listed presets, against which a name is refused. */
  existing: readonly PresetEntry[];
  onSubmit: (name: string, protocol: ProtocolId) => void;
  onClose: () => void;
}

const PROTOCOL_OPTIONS: SelectOption<ProtocolId>[] = PROTOCOL_IDS.map((p) => ({ value: p, label: ProtocolLabels[p] }));

/** The error a proposed name gets, or null when it may be saved without replacing anything. */
export function nameError(entries: readonly PresetEntry[], trimmed: string): string | null {
  if (trimmed === "") return null;
  const clash = presetNameClash(entries, trimmed);
  if (!clash) return null;
  if (clash.preset.presetName === trimmed) return "이미 존재하는 이름입니다.";
  // Another name that the back end files under the same file name: saving would overwrite it.
  return `'${clash.preset.presetName}' 프리셋과 파일 이름이 같습니다.`;
}

export function PresetNamePrompt({ state, existing, onSubmit, onClose }: PresetNamePromptProps) {
  const [name, setName] = useState(state.proposedName);
  const [protocol, setProtocol] = useState<ProtocolId>(state.protocol);
  const input = useRef<HTMLInputElement>(null);

  // Each opening starts from the proposed name and protocol.
  useEffect(() => {
    if (!state.open) return;
    setName(state.proposedName);
    setProtocol(state.protocol);
  }, [state]);

  const trimmed = name.trim();
  const error = nameError(existing, trimmed);
  const canSubmit = trimmed !== "" && error === null;
  const submit = () => {
    if (canSubmit) onSubmit(trimmed, protocol);
  };

  return (
    <Dialog
      open={state.open}
      onOpenChange={(open) => !open && onClose()}
      size="sm"
      title={state.title}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        input.current?.focus();
        input.current?.select();
      }}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            취소
          </Button>
          <Button variant="primary" disabled={!canSubmit} onClick={submit}>
            확인
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4" data-testid="preset-name-prompt">
        {state.protocolSelectable && (
          <Field label="프로토콜">
            <Select<ProtocolId> aria-label="프로토콜" value={protocol} options={PROTOCOL_OPTIONS} onChange={setProtocol} />
          </Field>
        )}
        <Field label="프리셋 이름" error={error}>
          <Input
            ref={input}
            aria-label="프리셋 이름"
            invalid={error !== null}
            value={name}
            onChange={(e) => setName(boundName(e.target.value))}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
        </Field>
      </div>
    </Dialog>
  );
}
