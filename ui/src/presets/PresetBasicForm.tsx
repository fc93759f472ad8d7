import { Badge, Field, Input, SegmentedControl } from "../kit";
import { boundName, presetAddressBase, presetWordOrder, protocolLabel, type Preset } from "./model";
import { text } from "./usePresetDraft";

/** The basic tab of a preset: its name, maker, version, description and, for Modbus, how it counts and orders words. */
export function PresetBasicForm({ draft, patch }: { draft: Preset; patch: (changes: Record<string, unknown>) => void }) {
  const modbus = draft.protocol === "modbus_rtu" || draft.protocol === "modbus_tcp";
  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-2 gap-4">
        <Field label="프리셋 이름">
          <Input aria-label="프리셋 이름" value={text(draft.presetName)} onChange={(e) => patch({ presetName: boundName(e.target.value) })} />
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
  );
}
