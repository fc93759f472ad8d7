import { Plus } from "lucide-react";
import { Badge, Button, joinClasses } from "../kit";
import { SymbolRow } from "./SymbolRow";
import { nameIsInvalid, SYMBOL_ROW_HEIGHT, type SymbolColumn } from "./symbolTable";
import { useSymbolTable, type SymbolNotice } from "./useSymbolTable";

export interface SymbolEditorProps {
  protocol: string;
  /** The preset's `symbols` as stored; odd entries are shown with defaults and kept until edited. */
  symbols: readonly unknown[];
  cpuType?: string;
  onChange: (next: unknown[]) => void;
  fileBaseName: string;
}

export function SymbolEditor({ protocol, symbols, cpuType = "", onChange, fileBaseName }: SymbolEditorProps) {
  const table = useSymbolTable({ protocol, symbols, onChange, fileBaseName });
  const { cnet, columns, duplicates, actions, viewport } = table;
  const { first, end } = viewport;

  const rows = [];
  for (let i = first; i < end; i++) {
    rows.push(
      <SymbolRow
        key={i}
        index={i}
        raw={symbols[i]}
        cnet={cnet}
        nameInvalid={nameIsInvalid(symbols[i], duplicates)}
        cpuType={cpuType}
        last={i === symbols.length - 1}
        actions={actions}
      />,
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-2" data-testid="symbol-editor">
      <SymbolToolbar
        count={symbols.length}
        duplicates={duplicates.size}
        notice={table.notice}
        onAdd={table.addRow}
        onImport={() => void table.importCsv()}
        onExport={() => void table.exportCsv()}
      />
      <div
        ref={viewport.scroller}
        className="min-h-0 flex-1 overflow-auto rounded-md border border-border-default"
        onScroll={viewport.onScroll}
        data-testid="symbol-scroller"
      >
        <table className="w-full table-fixed border-collapse text-[12px]" data-selectable>
          <SymbolTableHead columns={columns} />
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

interface ToolbarProps {
  count: number;
  duplicates: number;
  notice: SymbolNotice;
  onAdd: () => void;
  onImport: () => void;
  onExport: () => void;
}

function SymbolToolbar({ count, duplicates, notice, onAdd, onImport, onExport }: ToolbarProps) {
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-2">
      <Button variant="subtle" size="sm" onClick={onAdd}>
        <Plus size={14} /> 행 추가
      </Button>
      <span className="text-[12px] text-fg-secondary" data-testid="symbol-count">
        {count}개 심볼
      </span>
      {duplicates > 0 && <Badge tone="danger">중복 이름 {duplicates}개</Badge>}
      {notice && (
        <span className={joinClasses("text-[12px]", notice.tone === "danger" ? "text-danger" : "text-success")} data-testid="symbol-notice">
          {notice.text}
        </span>
      )}
      <span className="flex-1" />
      <Button variant="ghost" size="sm" onClick={onImport}>
        CSV 가져오기
      </Button>
      <Button variant="ghost" size="sm" onClick={onExport}>
        CSV 내보내기
      </Button>
    </div>
  );
}

function SymbolTableHead({ columns }: { columns: readonly SymbolColumn[] }) {
  return (
    <>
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
    </>
  );
}
