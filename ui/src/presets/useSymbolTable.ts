import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../ipc";
import { visibleRows } from "../log/virtualWindow";
import { useScrollViewport } from "../log/useScrollViewport";
import { openTextFile, saveTextFile } from "./fileOps";
import { fileStem, newCnetSymbol, newModbusSymbol } from "./model";
import {
  CNET_COLUMNS,
  CSV_FILTER,
  MODBUS_COLUMNS,
  SYMBOL_ROW_HEIGHT,
  duplicateSymbolNames,
  moveSymbol,
  patchSymbol,
  removeSymbol,
  csvProblem,
  symbolsFromCsv,
  symbolsToCsvFile,
} from "./symbolTable";
import { importReadFailure } from "./symbolCsv";

export type SymbolNotice = { tone: "success" | "danger"; text: string } | null;

export interface SymbolRowActions {
  update: (index: number, patch: Record<string, unknown>) => void;
  move: (index: number, by: -1 | 1) => void;
  removeAt: (index: number) => void;
}

export interface SymbolTableInput {
  protocol: string;
  /** The preset's `symbols` as stored. */
  symbols: readonly unknown[];
  onChange: (next: unknown[]) => void;
  fileBaseName: string;
}

const ASSUMED_HEIGHT = 480;

/** The symbol table's state and flows: row edits, the CSV import and export, and its notice. */
export function useSymbolTable({ protocol, symbols, onChange, fileBaseName }: SymbolTableInput) {
  const cnet = protocol === "ls_cnet";
  const [notice, setNotice] = useState<SymbolNotice>(null);

  // The row callbacks stay the same across edits, so a keystroke redraws only its own row.
  const latest = useRef({ symbols, onChange, cnet });
  latest.current = { symbols, onChange, cnet };
  const actions = useMemo<SymbolRowActions>(
    () => ({
      update: (index, patch) => {
        const { symbols: list, onChange: change, cnet: isCnet } = latest.current;
        change(patchSymbol(list, index, patch, isCnet));
      },
      move: (index, by) => {
        const { symbols: list, onChange: change } = latest.current;
        const next = moveSymbol(list, index, by);
        if (next) change(next);
      },
      removeAt: (index) => {
        const { symbols: list, onChange: change } = latest.current;
        change(removeSymbol(list, index));
      },
    }),
    [],
  );

  const duplicates = useMemo(() => duplicateSymbolNames(symbols), [symbols]);
  const viewport = useSymbolViewport(symbols);

  const addRow = () => {
    viewport.revealEnd();
    onChange([...symbols, cnet ? newCnetSymbol() : newModbusSymbol()]);
  };

  const importCsv = async () => {
    let file;
    try {
      file = await openTextFile(CSV_FILTER);
    } catch (reason) {
      setNotice({ tone: "danger", text: importReadFailure(errorText(reason)) });
      return;
    }
    if (!file) return;
    const problem = csvProblem(file.content, cnet);
    if (problem !== null) {
      setNotice({ tone: "danger", text: `가져오기 실패: ${problem}` });
      return;
    }
    const list = symbolsFromCsv(file.content, cnet);
    latest.current.onChange(list);
    setNotice({ tone: "success", text: `심볼 ${list.length}개를 불러왔습니다.` });
  };

  const exportCsv = async () => {
    const outcome = await saveTextFile(`${fileStem(fileBaseName)}_symbols.csv`, symbolsToCsvFile(symbols, cnet), CSV_FILTER);
    if (outcome.kind !== "cancelled") setNotice({ tone: "success", text: "CSV로 내보냈습니다." });
  };

  return { cnet, columns: cnet ? CNET_COLUMNS : MODBUS_COLUMNS, notice, actions, duplicates, viewport, addRow, importCsv, exportCsv };
}

/** The rows in sight of the table's scroller, and a way to follow a row appended at the end. */
function useSymbolViewport(symbols: readonly unknown[]) {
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
  return {
    scroller,
    first,
    end,
    onScroll: (e: { currentTarget: HTMLElement }) => setTop(e.currentTarget.scrollTop),
    revealEnd: () => {
      scrollToEnd.current = true;
    },
  };
}
