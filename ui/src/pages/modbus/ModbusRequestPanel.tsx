import { useMemo, useState } from "react";
import { ModbusDataTypes, ModbusFunctions, isBitFunction, type ModbusDataType } from "../../codecs/modbusValues";
import { modbusRequest } from "../../ipc/commands";
import type { SessionId } from "../../ipc/types";
import { Field, Input, SearchSelect, Select } from "../../kit";
import { modbusNotation, presetSymbolList, readModbusSymbol, type ModbusSymbol } from "../../presets/model";
import { isLive } from "../../connection/SessionHook";
import { INITIAL_RUNTIME, useConnectionStore } from "../../connection/store";
import { selectActivePreset, usePresetStore } from "../../presets/store";
import { RequestFrame } from "../workbench/RequestFrame";
import { MANUAL_OPTION, useChosenSymbol } from "../workbench/useChosenSymbol";
import { usePanelSender } from "../workbench/usePanelSender";
import { buildModbusRequest, describeModbusAnswer, kindOf, protocolAddress, type ModbusFields } from "./modbusRequest";

const MANUAL = "__manual__";
const FUNCTION_OPTIONS = ModbusFunctions.map((f) => ({ value: String(f.code), label: f.label }));
const TYPE_OPTIONS = ModbusDataTypes.map((t) => ({ value: t, label: t }));

const START: ModbusFields = { functionCode: 3, addressText: "0", dataType: "uint16", countText: "1", valuesText: "0" };

/** "명령 송신 · Master" of the Modbus pages: one request from typed fields or a preset symbol, once or on a timer. */
export function ModbusRequestPanel({ sessionId, unitId }: { sessionId: SessionId; unitId: number }) {
  const live = useConnectionStore((s) => isLive((s.runtime[sessionId] ?? INITIAL_RUNTIME).state));
  const entry = usePresetStore((s) => selectActivePreset(s, sessionId));
  const stored = useMemo(() => (entry ? presetSymbolList(entry.preset) : []), [entry]);
  const { base, wordOrder } = modbusNotation(entry?.preset);

  const [fields, setFields] = useState<ModbusFields>(START);
  const { names: symbolNames, name: symbolName, symbol, choose: setSymbolName, byName: symbolByName } = useChosenSymbol<ModbusSymbol>(stored, readModbusSymbol);
  const patch = (p: Partial<ModbusFields>) => setFields((f) => ({ ...f, ...p }));

  const kind = kindOf(fields.functionCode);
  const address = protocolAddress(fields.addressText, fields.functionCode, base);
  const addressWritten = Number.isFinite(fields.addressText.trim() === "" ? 0 : Number(fields.addressText.trim()));

  const sender = usePanelSender(live, () => {
    const built = buildModbusRequest(fields, { unitId, base, wordOrder });
    if (built.error !== undefined) return { error: built.error };
    const shown = { functionCode: built.request.function, dataType: fields.dataType };
    return modbusRequest(sessionId, built.request).then((answer) => ({
      tone: "ok" as const,
      text: describeModbusAnswer(answer, shown, wordOrder, symbol),
    }));
  }, JSON.stringify([fields, symbolName, unitId, base, wordOrder]));

  const chooseSymbol = (name: string) => {
    if (name === MANUAL) return setSymbolName(null);
    const s = symbolByName(name);
    if (!s) return;
    setSymbolName(name);
    patch({
      functionCode: s.functionCode,
      addressText: String(s.address),
      dataType: s.dataType,
      countText: String(s.count),
    });
  };

  const known = ModbusFunctions.some((f) => f.code === fields.functionCode);
  const writes = kind === "writeBit" || kind === "writeBits" || kind === "writeWord" || kind === "writeWords";
  const countEnabled = kind !== "writeBit" && kind !== "writeWord";
  const id = `${sessionId}-req`;

  return (
    <RequestFrame
      idPrefix={id}
      live={live}
      sender={sender}
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label="심볼" htmlFor={`${id}-symbol`}>
          <SearchSelect
            id={`${id}-symbol`}
            value={symbolName ?? MANUAL}
            onChange={chooseSymbol}
            placeholder="심볼 선택"
            searchLabel="심볼 검색"
            lead={MANUAL_OPTION}
            items={symbolNames}
          />
        </Field>
        <Field label="Function" htmlFor={`${id}-function`}>
          <Select
            id={`${id}-function`}
            value={known ? String(fields.functionCode) : ""}
            onChange={(v) => {
              setSymbolName(null);
              patch({ functionCode: Number(v) });
            }}
            options={FUNCTION_OPTIONS}
          />
        </Field>
      </div>
      <div className="grid gap-3" style={{ gridTemplateColumns: "1.4fr 1fr 0.8fr" }}>
        <Field
          label="주소"
          htmlFor={`${id}-address`}
          hint={address !== null ? `프로토콜 #${address}` : undefined}
        >
          <Input
            id={`${id}-address`}
            className="font-mono"
            invalid={!addressWritten}
            value={fields.addressText}
            onChange={(e) => {
              setSymbolName(null);
              patch({ addressText: e.target.value });
            }}
          />
        </Field>
        <Field label="데이터타입" htmlFor={`${id}-type`}>
          <Select<ModbusDataType>
            id={`${id}-type`}
            value={fields.dataType}
            onChange={(dataType) => patch({ dataType })}
            options={TYPE_OPTIONS}
          />
        </Field>
        <Field label="개수" htmlFor={`${id}-count`}>
          <Input
            id={`${id}-count`}
            inputMode="numeric"
            className="font-mono"
            disabled={!countEnabled}
            value={fields.countText}
            onChange={(e) => patch({ countText: e.target.value })}
          />
        </Field>
      </div>
      {writes && (
        <Field
          label="쓰기 값"
          htmlFor={`${id}-values`}
          hint={isBitFunction(fields.functionCode) ? "0/1 (쉼표 구분)" : "정수 값 (여러 개는 쉼표 구분)"}
        >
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
