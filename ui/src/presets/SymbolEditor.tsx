import { ArrowDown, ArrowUp, ChevronDown, Plus, Trash2 } from "lucide-react";
import { flushSync } from "react-dom";
import { memo, useLayoutEffect, useMemo, useRef, useState, type ButtonHTMLAttributes, type ChangeEvent } from "react";
import { errorText } from "../ipc";
import { LsSizeTypes, validateLsDevice } from "../codecs/lsDevice";
import { ModbusDataTypes, ModbusFunctions } from "../codecs/modbusValues";
import { Badge, Button, Input, joinClasses, NumberField, Switch, type SelectOption } from "../kit";
import { visibleRows } from "../log/virtualWindow";
import { useScrollViewport } from "../log/useScrollViewport";
import { openTextFile, saveTextFile } from "./fileOps";
import { fileStem, newCnetSymbol, newModbusSymbol, readCnetSymbol, readModbusSymbol } from "./model";
import {
  CSV_BOM,
  cnetSymbolsToCsv,
  duplicateNames,
  modbusSymbolsToCsv,
  parseCnetSymbolCsv,
  parseModbusSymbolCsv,
} from "./symbolCsv";

export interface SymbolEditorProps {
  protocol: string;
  /** The preset's `symbols` as stored; odd entries are shown with defaults and kept until edited. */
  symbols: readonly unknown[];
  cpuType?: string;
  onChange: (next: unknown[]) => void;
  fileBaseName: string;
}

export const SYMBOL_ROW_HEIGHT = 34;
const ASSUMED_HEIGHT = 480;

const CSV_FILTER = [{ name: "CSV", extensions: ["csv"] }];

interface Column {
  label: string;
  width: string;
}

const MODBUS_COLUMNS: Column[] = [
  { label: "이름", width: "16%" },
  { label: "주소", width: "9%" },
  { label: "기능", width: "15%" },
  { label: "타입", width: "12%" },
  { label: "개수", width: "7%" },
  { label: "스케일", width: "9%" },
  { label: "단위", width: "9%" },
  { label: "Watch", width: "10%" },
  { label: "작업", width: "13%" },
];

const CNET_COLUMNS: Column[] = [
  { label: "이름", width: "30%" },
  { label: "디바이스", width: "28%" },
  { label: "타입", width: "18%" },
  { label: "Watch", width: "12%" },
  { label: "작업", width: "12%" },
];

const FUNCTION_OPTIONS: SelectOption[] = ModbusFunctions.map((f) => ({
  value: String(f.code),
  label: `0x${f.code.toString(16).toUpperCase().padStart(2, "0")} · FC${f.code}`,
}));
const MODBUS_TYPE_OPTIONS: SelectOption[] = ModbusDataTypes.map((t) => ({ value: t, label: t }));
const LS_TYPE_OPTIONS: SelectOption[] = LsSizeTypes.map((s) => ({ value: s.value, label: s.label }));

const CELL_INPUT = "h-7 px-2 text-[12px]";
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const rawName = (v: unknown) => (isObject(v) && typeof v.name === "string" ? v.name : "");

// A table cell's choice. Native, because a radix select in every drawn row
// made each row cost as much to mount as the whole rest of the dialog. Its
// list is filled only when the pointer or the focus reaches it: until then the
// one option it shows is all that is drawn.
function CellSelect({ label, value, options, onChange }: { label: string; value: string; options: SelectOption[]; onChange: (v: string) => void }) {
  const [filled, setFilled] = useState(false);
  const fill = () => {
    if (!filled) flushSync(() => setFilled(true));
  };
  const current = options.find((o) => o.value === value);
  const known = current !== undefined;
  const shown = filled ? options : current ? [current] : [];
  return (
    <div className="relative">
      <select
        aria-label={label}
        value={known ? value : ""}
        onChange={(e) => onChange(e.target.value)}
        onPointerEnter={fill}
        onFocus={fill}
        className="h-7 w-full min-w-0 appearance-none rounded-md border border-border-default bg-surface-2 pr-6 pl-2 text-[12px] text-fg outline-none focus:border-primary focus:ring-2 focus:ring-ring"
      >
        {!known && <option value="" disabled hidden />}
        {shown.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown size={13} className="pointer-events-none absolute top-1/2 right-1.5 -translate-y-1/2 text-fg-faint" />
    </div>
  );
}

// The kit's icon button without its tooltip: three of them in every drawn row
// would mount three tooltip roots per row. The label is still the native title.
function RowButton({ label, className, children, ...rest }: { label: string } & ButtonHTMLAttributes<HTMLButtonElement>) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      className={joinClasses(
        "inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-fg-secondary transition-colors hover:bg-surface-2 hover:text-fg disabled:pointer-events-none disabled:opacity-50",
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

type Notice = { tone: "success" | "danger"; text: string } | null;

interface RowActions {
  update: (index: number, patch: Record<string, unknown>) => void;
  move: (index: number, by: -1 | 1) => void;
  removeAt: (index: number) => void;
}

interface RowProps {
  index: number;
  raw: unknown;
  cnet: boolean;
  nameInvalid: boolean;
  cpuType: string;
  last: boolean;
  actions: RowActions;
}

// Upper-cases while typing without throwing the caret to the end.
function upperCaseInPlace(e: ChangeEvent<HTMLInputElement>): string {
  const el = e.target;
  const upper = el.value.toUpperCase();
  if (upper !== el.value) {
    const { selectionStart, selectionEnd } = el;
    el.value = upper;
    el.setSelectionRange(selectionStart, selectionEnd);
  }
  return upper;
}

const SymbolRow = memo(function SymbolRow({ index, raw, cnet, nameInvalid, cpuType, last, actions }: RowProps) {
  const { update, move, removeAt } = actions;
  const nameCell = (name: string) => (
    <td className="px-1">
      <Input
        aria-label="이름"
        className={joinClasses(CELL_INPUT, "font-mono")}
        invalid={nameInvalid}
        value={name}
        onChange={(e) => update(index, { name: e.target.value })}
      />
    </td>
  );
  const rowActions = (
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

  if (cnet) {
    const s = readCnetSymbol(raw);
    return (
      <tr style={{ height: SYMBOL_ROW_HEIGHT }} data-row={index}>
        {nameCell(s.name)}
        <td className="px-1">
          <Input
            aria-label="디바이스"
            className={joinClasses(CELL_INPUT, "font-mono")}
            invalid={validateLsDevice(s.device, cpuType) !== null}
            value={s.device}
            onChange={(e) => update(index, { device: upperCaseInPlace(e) })}
          />
        </td>
        <td className="px-1">
          <CellSelect label="타입" value={s.dataType} options={LS_TYPE_OPTIONS} onChange={(v) => update(index, { dataType: v })} />
        </td>
        <td className="px-1">
          <Switch aria-label="Watch" checked={s.watch} onChange={(v) => update(index, { watch: v })} />
        </td>
        {rowActions}
      </tr>
    );
  }

  const s = readModbusSymbol(raw);
  return (
    <tr style={{ height: SYMBOL_ROW_HEIGHT }} data-row={index}>
      {nameCell(s.name)}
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
      <td className="px-1">
        <Input aria-label="단위" className={CELL_INPUT} value={s.unit} onChange={(e) => update(index, { unit: e.target.value })} />
      </td>
      <td className="px-1">
        <Switch aria-label="Watch" checked={s.watch} onChange={(v) => update(index, { watch: v })} />
      </td>
      {rowActions}
    </tr>
  );
});

export function SymbolEditor({ protocol, symbols, cpuType = "", onChange, fileBaseName }: SymbolEditorProps) {
  const cnet = protocol === "ls_cnet";
  const columns = cnet ? CNET_COLUMNS : MODBUS_COLUMNS;
  const [notice, setNotice] = useState<Notice>(null);

  // The row callbacks stay the same across edits, so a keystroke redraws only its own row.
  const latest = useRef({ symbols, onChange, cnet });
  latest.current = { symbols, onChange, cnet };
  const actions = useMemo<RowActions>(
    () => ({
      update: (index, patch) => {
        const { symbols: list, onChange: change, cnet: isCnet } = latest.current;
        const old = list[index];
        const next = list.slice();
        next[index] = { ...(isObject(old) ? old : isCnet ? readCnetSymbol(old) : readModbusSymbol(old)), ...patch };
        change(next);
      },
      move: (index, by) => {
        const { symbols: list, onChange: change } = latest.current;
        const to = index + by;
        if (to < 0 || to >= list.length) return;
        const next = list.slice();
        [next[index], next[to]] = [next[to], next[index]];
        change(next);
      },
      removeAt: (index) => {
        const { symbols: list, onChange: change } = latest.current;
        change(list.filter((_, i) => i !== index));
      },
    }),
    [],
  );

  const duplicates = useMemo(() => duplicateNames(symbols.map(rawName)), [symbols]);

  const { scroller, top, setTop, height } = useScrollViewport();
  const scrollToEnd = useRef(false);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!scrollToEnd.current || !el) return;
    scrollToEnd.current = false;
    el.scrollTop = el.scrollHeight;
    setTop(el.scrollTop);
  }, [symbols]);

  // Before the first measurement (and in a document without layout) a
  // screenful is assumed, never the whole list.
  const { first, end } = visibleRows(top, height > 0 ? height : ASSUMED_HEIGHT, symbols.length, SYMBOL_ROW_HEIGHT);

  const addRow = () => {
    scrollToEnd.current = true;
    onChange([...symbols, cnet ? newCnetSymbol() : newModbusSymbol()]);
  };

  const importCsv = async () => {
    let file;
    try {
      file = await openTextFile(CSV_FILTER);
    } catch (reason) {
      setNotice({ tone: "danger", text: `가져오기 실패: ${errorText(reason)}` });
      return;
    }
    if (!file) return;
    const list = cnet ? parseCnetSymbolCsv(file.content) : parseModbusSymbolCsv(file.content);
    latest.current.onChange(list);
    setNotice({ tone: "success", text: `심볼 ${list.length}개를 불러왔습니다.` });
  };

  const exportCsv = async () => {
    const body = cnet ? cnetSymbolsToCsv(symbols.map(readCnetSymbol)) : modbusSymbolsToCsv(symbols.map(readModbusSymbol));
    const outcome = await saveTextFile(`${fileStem(fileBaseName)}_symbols.csv`, CSV_BOM + body, CSV_FILTER);
    if (outcome.kind !== "cancelled") setNotice({ tone: "success", text: "CSV로 내보냈습니다." });
  };

  const rows = [];
  for (let i = first; i < end; i++) {
    const name = rawName(symbols[i]).trim();
    rows.push(
      <SymbolRow
        key={i}
        index={i}
        raw={symbols[i]}
        cnet={cnet}
        nameInvalid={name === "" || duplicates.has(name)}
        cpuType={cpuType}
        last={i === symbols.length - 1}
        actions={actions}
      />,
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-2" data-testid="symbol-editor">
      <div className="flex shrink-0 flex-wrap items-center gap-2">
        <Button variant="subtle" size="sm" onClick={addRow}>
          <Plus size={14} /> 행 추가
        </Button>
        <span className="text-[12px] text-fg-secondary" data-testid="symbol-count">
          {symbols.length}개 심볼
        </span>
        {duplicates.size > 0 && <Badge tone="danger">중복 이름 {duplicates.size}개</Badge>}
        {notice && (
          <span className={joinClasses("text-[12px]", notice.tone === "danger" ? "text-danger" : "text-success")} data-testid="symbol-notice">
            {notice.text}
          </span>
        )}
        <span className="flex-1" />
        <Button variant="ghost" size="sm" onClick={() => void importCsv()}>
          CSV 가져오기
        </Button>
        <Button variant="ghost" size="sm" onClick={() => void exportCsv()}>
          CSV 내보내기
        </Button>
      </div>
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-auto rounded-md border border-border-default"
        onScroll={(e) => setTop(e.currentTarget.scrollTop)}
        data-testid="symbol-scroller"
      >
        <table className="w-full table-fixed border-collapse text-[12px]" data-selectable>
          <colgroup>
            {columns.map((c) => (
              <col key={c.label} style={{ width: c.width }} />
            ))}
          </colgroup>
          <thead>
            <tr>
              {columns.map((c) => (
                <th key={c.label} className="sticky top-0 z-10 h-8 bg-surface-2 px-2 text-left text-[11px] font-semibold text-fg-secondary">
                  {c.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {symbols.length === 0 ? (
              <tr>
                <td colSpan={columns.length} className="px-3 py-6 text-center text-fg-faint">
                  심볼이 없습니다. [행 추가] 또는 [CSV 가져오기]로 추가하세요.
                </td>
              </tr>
            ) : (
              <>
                {first > 0 && <tr style={{ height: first * SYMBOL_ROW_HEIGHT }} aria-hidden />}
                {rows}
                {end < symbols.length && <tr style={{ height: (symbols.length - end) * SYMBOL_ROW_HEIGHT }} aria-hidden />}
              </>
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}
