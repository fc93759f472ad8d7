import { useMemo, useState } from "react";
import { cnetRequest } from "../../ipc/commands";
import type { CnetCommand } from "../../ipc/types";
import { Field, Input, Select } from "../../kit";
import { presetSymbolList, readCnetSymbol } from "../../presets/model";
import { isLive } from "../../connection/SessionHook";
import { INITIAL_RUNTIME, useConnectionStore } from "../../connection/store";
import { selectActivePreset, usePresetStore } from "../../presets/store";
import { RequestFrame } from "../workbench/RequestFrame";
import { useChosenSymbol } from "../workbench/useChosenSymbol";
import { usePanelSender } from "../workbench/usePanelSender";
import {
  CnetCommands,
  buildCnetRequest,
  describeCnetReply,
  deviceError,
  needsCount,
  needsDevices,
  type CnetFields,
  type RegisterMode,
} from "./cnetRequest";

const MANUAL = "__manual__";
const START: CnetFields = {
  command: "rss",
  devicesText: "",
  countText: "1",
  valuesText: "0",
  numberText: "0",
  registerMode: "rsb",
};
const MODE_OPTIONS: { value: RegisterMode; label: string }[] = [
  { value: "rss", label: "개별(rSS)" },
  { value: "rsb", label: "연속(rSB)" },
];

/** "명령 송신 · Master" of the LS Cnet page. */
export function CnetRequestPanel({ sessionId, stationNo, cpuType }: { sessionId: "ls_cnet"; stationNo: number; cpuType: string }) {
  const live = useConnectionStore((s) => isLive((s.runtime[sessionId] ?? INITIAL_RUNTIME).state));
  const entry = usePresetStore((s) => selectActivePreset(s, sessionId));
  const symbols = useMemo(() => (entry ? presetSymbolList(entry.preset).map(readCnetSymbol) : []), [entry]);
  const [fields, setFields] = useState<CnetFields>(START);
  const { name: symbolName, choose: setSymbolName } = useChosenSymbol(symbols);
  const patch = (p: Partial<CnetFields>) => setFields((f) => ({ ...f, ...p }));

  const invalid = deviceError(fields, cpuType);
  const sender = usePanelSender(live, () => {
    const built = buildCnetRequest(fields, stationNo, cpuType);
    if (built.error !== undefined) return { error: built.error };
    return cnetRequest(sessionId, built.request).then(describeCnetReply);
  });

  const { command, registerMode } = fields;
  const devices = needsDevices(command);
  const block = command === "rsb" || command === "wsb" || command === "monitorRegister";
  const monitor = command === "monitorRegister" || command === "monitorExecute";
  const id = `${sessionId}-req`;

  return (
    <RequestFrame
      idPrefix={id}
      live={live}
      canSend={invalid === null}
      sender={sender}
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label="명령" htmlFor={`${id}-command`}>
          <Select<CnetCommand>
            id={`${id}-command`}
            value={command}
            onChange={(c) => patch({ command: c })}
            options={[...CnetCommands]}
          />
        </Field>
        <Field label="심볼" htmlFor={`${id}-symbol`}>
          <Select
            id={`${id}-symbol`}
            value={symbolName ?? MANUAL}
            disabled={!devices}
            placeholder="심볼 선택"
            onChange={(name) => {
              if (name === MANUAL) return setSymbolName(null);
              const s = symbols.find((x) => x.name === name);
              if (!s) return;
              setSymbolName(name);
              patch({ devicesText: s.device });
            }}
            options={[{ value: MANUAL, label: "직접 입력" }, ...symbols.map((s) => ({ value: s.name, label: s.name }))]}
          />
        </Field>
      </div>
      {devices && (
        <Field
          label={command === "rss" || command === "wss" ? "디바이스 (쉼표 구분)" : "시작 디바이스"}
          htmlFor={`${id}-devices`}
          hint="예: %MW100"
          error={invalid ?? undefined}
        >
          <Input
            id={`${id}-devices`}
            className="font-mono"
            placeholder="%MW100"
            invalid={invalid !== null}
            value={fields.devicesText}
            onChange={(e) => {
              setSymbolName(null);
              patch({ devicesText: e.target.value });
            }}
          />
        </Field>
      )}
      {(monitor || needsCount(command, registerMode)) && (
        <div className="grid grid-cols-3 gap-3">
          {monitor && (
            <Field label={command === "monitorExecute" ? "실행 번호" : "등록 번호"} htmlFor={`${id}-number`}>
              <Input
                id={`${id}-number`}
                inputMode="numeric"
                className="font-mono"
                value={fields.numberText}
                onChange={(e) => patch({ numberText: e.target.value })}
              />
            </Field>
          )}
          {command === "monitorRegister" && (
            <Field label="등록 형식" htmlFor={`${id}-mode`}>
              <Select<RegisterMode>
                id={`${id}-mode`}
                value={registerMode}
                onChange={(m) => patch({ registerMode: m })}
                options={MODE_OPTIONS}
              />
            </Field>
          )}
          {block && needsCount(command, registerMode) && (
            <Field label="개수" htmlFor={`${id}-count`}>
              <Input
                id={`${id}-count`}
                inputMode="numeric"
                className="font-mono"
                value={fields.countText}
                onChange={(e) => patch({ countText: e.target.value })}
              />
            </Field>
          )}
        </div>
      )}
      {(command === "wss" || command === "wsb") && (
        <Field label="쓰기 값" htmlFor={`${id}-values`} hint="정수 값 (여러 개는 쉼표 구분)">
          <Input
            id={`${id}-values`}
            className="font-mono"
            value={fields.valuesText}
            onChange={(e) => patch({ valuesText: e.target.value })}
          />
        </Field>
      )}
    </RequestFrame>
  );
}
