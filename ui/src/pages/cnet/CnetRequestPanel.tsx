import type { CnetCommand } from "../../ipc/types";
import { Field, Input, SearchSelect, Select } from "../../kit";
import { MANUAL_OPTION } from "../workbench/useChosenSymbol";
import { RequestFrame } from "../workbench/RequestFrame";
import { CnetCommands, type CnetFields, type RegisterMode } from "./cnetRequest";
import { MANUAL, useCnetRequestForm } from "./useCnetRequestForm";

const MODE_OPTIONS: { value: RegisterMode; label: string }[] = [
  { value: "rss", label: "개별(rSS)" },
  { value: "rsb", label: "연속(rSB)" },
];

type Form = ReturnType<typeof useCnetRequestForm>;

/** "명령 송신 · Master" of the LS Cnet page. */
export function CnetRequestPanel({ sessionId, stationNo, cpuType }: { sessionId: "ls_cnet"; stationNo: number; cpuType: string }) {
  const form = useCnetRequestForm(sessionId, stationNo, cpuType);
  const { fields, patch, invalid, layout } = form;
  const id = `${sessionId}-req`;

  return (
    <RequestFrame
      idPrefix={id}
      live={form.live}
      canSend={invalid === null}
      sender={form.sender}
    >
      <CommandAndSymbol id={id} form={form} />
      {layout.devices && (
        <Field
          label={layout.devices === "list" ? "디바이스 (쉼표 구분)" : "시작 디바이스"}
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
            onChange={(e) => form.typeDevices(e.target.value)}
          />
        </Field>
      )}
      {(layout.number || layout.count) && <MonitorAndCount id={id} form={form} />}
      {layout.values && (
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

function CommandAndSymbol({ id, form }: { id: string; form: Form }) {
  const { fields, patch } = form;
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field label="명령" htmlFor={`${id}-command`}>
        <Select<CnetCommand>
          id={`${id}-command`}
          value={fields.command}
          onChange={(c) => patch({ command: c })}
          options={[...CnetCommands]}
        />
      </Field>
      <Field label="심볼" htmlFor={`${id}-symbol`}>
        <SearchSelect
          id={`${id}-symbol`}
          value={form.symbolName ?? MANUAL}
          disabled={form.layout.devices === null}
          placeholder="심볼 선택"
          searchLabel="심볼 검색"
          onChange={form.chooseSymbol}
          lead={MANUAL_OPTION}
          items={form.symbolNames}
        />
      </Field>
    </div>
  );
}

// The monitor's number and register mode, and the block's count, in one row.
function MonitorAndCount({ id, form }: { id: string; form: Form }) {
  const { fields, patch, layout } = form;
  const text = (key: keyof Pick<CnetFields, "numberText" | "countText">) => ({
    inputMode: "numeric" as const,
    className: "font-mono",
    value: fields[key],
    onChange: (e: { target: { value: string } }) => patch({ [key]: e.target.value }),
  });
  return (
    <div className="grid grid-cols-3 gap-3">
      {layout.number && (
        <Field label={layout.number === "execute" ? "실행 번호" : "등록 번호"} htmlFor={`${id}-number`}>
          <Input id={`${id}-number`} {...text("numberText")} />
        </Field>
      )}
      {layout.mode && (
        <Field label="등록 형식" htmlFor={`${id}-mode`}>
          <Select<RegisterMode>
            id={`${id}-mode`}
            value={fields.registerMode}
            onChange={(m) => patch({ registerMode: m })}
            options={MODE_OPTIONS}
          />
        </Field>
      )}
      {layout.count && (
        <Field label="개수" htmlFor={`${id}-count`}>
          <Input id={`${id}-count`} {...text("countText")} />
        </Field>
      )}
    </div>
  );
}
