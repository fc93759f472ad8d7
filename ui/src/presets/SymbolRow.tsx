import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { memo, type ChangeEvent, type ReactNode } from "react";
import { validateLsDevice } from "../codecs/lsDevice";
import { Input, joinClasses, NumberField, Switch } from "../kit";
import { boundName, readCnetSymbol, readModbusSymbol, type CnetSymbol, type ModbusSymbol } from "./model";
import { CELL_INPUT, CellSelect, RowButton, upperCaseInPlace } from "./SymbolCells";
import { FUNCTION_OPTIONS, LS_TYPE_OPTIONS, MODBUS_TYPE_OPTIONS, SYMBOL_ROW_HEIGHT } from "./symbolTable";
import type { SymbolRowActions } from "./useSymbolTable";

interface RowProps {
  index: number;
  raw: unknown;
  cnet: boolean;
  nameInvalid: boolean;
  cpuType: string;
  last: boolean;
  actions: SymbolRowActions;
}

type Update = SymbolRowActions["update"];

// A typed cell: the name, the device and the unit.
function TextCell({ label, value, mono = false, invalid, onChange }: { label: string; value: string; mono?: boolean; invalid?: boolean; onChange: (e: ChangeEvent<HTMLInputElement>) => void }) {
  return (
    <td className="px-1">
      <Input aria-label={label} className={mono ? joinClasses(CELL_INPUT, "font-mono") : CELL_INPUT} invalid={invalid} value={value} onChange={onChange} />
    </td>
  );
}

function RowActionsCell({ index, last, actions: { move, removeAt } }: { index: number; last: boolean; actions: SymbolRowActions }) {
  return (
    <td className="px-1">
      <div className="flex items-center gap-0.5">
        <RowButton label="위로" disabled={index === 0} onClick={() => move(index, -1)}>
          <ArrowUp size={13} />
        </RowButton>
        <RowButton label="아래로" disabled={last} onClick={() => move(index, 1)}>
          <ArrowDown size={13} />
        </RowButton>
        <RowButton label="삭제" className="hover:text-danger" onClick={() => removeAt(index)}>
          <Trash2 size={13} />
        </RowButton>
      </div>
    </td>
  );
}

function CnetCells({ index, s, cpuType, update }: { index: number; s: CnetSymbol; cpuType: string; update: Update }) {
  return (
    <>
      <TextCell label="디바이스" mono invalid={validateLsDevice(s.device, cpuType) !== null} value={s.device} onChange={(e) => update(index, { device: upperCaseInPlace(e) })} />
      <td className="px-1">
        <CellSelect label="타입" value={s.dataType} options={LS_TYPE_OPTIONS} onChange={(v) => update(index, { dataType: v })} />
      </td>
      <td className="px-1">
        <Switch aria-label="Watch" checked={s.watch} onChange={(v) => update(index, { watch: v })} />
      </td>
    </>
  );
}

function ModbusCells({ index, s, update }: { index: number; s: ModbusSymbol; update: Update }) {
  return (
    <>
      <td className="px-1">
        <NumberField commit="leading" aria-label="주소" className={joinClasses(CELL_INPUT, "font-mono")} value={s.address} onChange={(n) => update(index, { address: n })} />
      </td>
      <td className="px-1">
        <CellSelect label="기능" value={String(s.functionCode)} options={FUNCTION_OPTIONS} onChange={(v) => update(index, { functionCode: Number(v) })} />
      </td>
      <td className="px-1">
        <CellSelect label="타입" value={s.dataType} options={MODBUS_TYPE_OPTIONS} onChange={(v) => update(index, { dataType: v })} />
      </td>
      <td className="px-1">
        <NumberField
          commit="leading"
          aria-label="개수"
          min={1}
          className={joinClasses(CELL_INPUT, "font-mono")}
          value={s.count}
          onChange={(n) => update(index, { count: Math.max(1, n) })}
        />
      </td>
      <td className="px-1">
        <NumberField commit="leading" aria-label="스케일" step="any" className={joinClasses(CELL_INPUT, "font-mono")} value={s.scale} decimal onChange={(n) => update(index, { scale: n })} />
      </td>
      <TextCell label="단위" value={s.unit} onChange={(e) => update(index, { unit: e.target.value })} />
      <td className="px-1">
        <Switch aria-label="Watch" checked={s.watch} onChange={(v) => update(index, { watch: v })} />
      </td>
    </>
  );
}

/** One drawn row of the symbol table; its cells read the stored entry with the protocol's defaults. */
export const SymbolRow = memo(function SymbolRow({ index, raw, cnet, nameInvalid, cpuType, last, actions }: RowProps) {
  const { update } = actions;
  let name: string;
  let cells: ReactNode;
  if (cnet) {
    const s = readCnetSymbol(raw);
    name = s.name;
    cells = <CnetCells index={index} s={s} cpuType={cpuType} update={update} />;
  } else {
    const s = readModbusSymbol(raw);
    name = s.name;
    cells = <ModbusCells index={index} s={s} update={update} />;
  }
  return (
    <tr style={{ height: SYMBOL_ROW_HEIGHT }} data-row={index}>
      <TextCell label="이름" mono invalid={nameInvalid} value={name} onChange={(e) => update(index, { name: boundName(e.target.value) })} />
      {cells}
      <RowActionsCell index={index} last={last} actions={actions} />
    </tr>
  );
});
