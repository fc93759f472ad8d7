import { useEffect, useMemo, useRef, useState } from "react";
import { isBitFunction, registersPerType } from "../../codecs/modbusValues";
import { cnetSymbols, modbusSymbols } from "../../device/symbols";
import type { SessionId } from "../../ipc/types";
import { formatValue } from "../../kit/text";
import { modbusNotation, presetSymbolList, readCnetSymbol, readModbusSymbol, type CnetSymbol, type ModbusSymbol, type Preset } from "../../presets/model";
import { selectActivePreset, usePresetStore } from "../../presets/store";
import { useSettingsStore } from "../../stores/settings";
import { mergeOutcomes, newGate, runCycle, startPolling, type WatchEntry, type WatchMap } from "./watch";

export interface WatchElement {
  index: number;
  location: string;
  current: string | null;
  previous: string | null;
}

export interface WatchRow {
  name: string;
  location: string;
  count: number;
  current: string | null;
  previous: string | null;
  changedAt: number | null;
  changeSeq: number;
  error: string | null;
  elements: WatchElement[];
}

/** A preset's watched symbols as one protocol reads and shows them. */
export interface WatchList<S extends { name: string } = { name: string }> {
  symbols: readonly S[];
  /** The symbol's values as shown, one text per element. */
  read(symbol: S, target: number, via: SessionId): Promise<string[]>;
  rows(map: WatchMap): WatchRow[];
}

/** What a protocol's page watches of a preset; a member of its description. */
export type WatchReader = (preset: Preset | undefined) => WatchList;

export interface WatchInputs {
  sessionId: SessionId;
  reader: WatchReader;
  enabled: boolean;
  paused: boolean;
  /** The unit id on the Modbus pages, the station number on the LS Cnet page. */
  target: number;
}

const NO_ENTRY: WatchEntry = { current: null, previous: null, changedAt: null, changeSeq: 0, error: null };
const at = (list: string[] | null, i: number) => list?.[i] ?? null;

export function modbusRows(symbols: readonly ModbusSymbol[], map: WatchMap): WatchRow[] {
  return symbols.map((s) => {
    const e = map[s.name] ?? NO_ENTRY;
    const stride = isBitFunction(s.functionCode) ? 1 : registersPerType(s.dataType);
    const elements = Array.from({ length: s.count }, (_, i) => ({
      index: i,
      location: String(s.address + i * stride),
      current: at(e.current, i),
      previous: at(e.previous, i),
    }));
    return {
      name: s.name,
      location: String(s.address),
      count: s.count,
      current: s.count === 1 ? at(e.current, 0) : null,
      previous: s.count === 1 ? at(e.previous, 0) : null,
      changedAt: e.changedAt,
      changeSeq: e.changeSeq,
      error: e.error,
      elements,
    };
  });
}

export function cnetRows(symbols: readonly CnetSymbol[], map: WatchMap): WatchRow[] {
  return symbols.map((s) => {
    const e = map[s.name] ?? NO_ENTRY;
    const current = at(e.current, 0);
    const previous = at(e.previous, 0);
    return {
      name: s.name,
      location: s.device,
      count: 1,
      current,
      previous,
      changedAt: e.changedAt,
      changeSeq: e.changeSeq,
      error: e.error,
      elements: [{ index: 0, location: s.device, current, previous }],
    };
  });
}

export const modbusWatch: WatchReader = (preset) => {
  const list: readonly ModbusSymbol[] = preset ? presetSymbolList(preset).map(readModbusSymbol).filter((s) => s.watch) : [];
  const { base, wordOrder } = modbusNotation(preset);
  return {
    symbols: list,
    async read(s: ModbusSymbol, unitId, via) {
      const reading = await modbusSymbols.read(s, { unitId, base, wordOrder }, via);
      const values = reading.nakCode === undefined ? reading.values : [];
      return isBitFunction(s.functionCode) ? values.map(String) : values.map((v) => formatValue(v, s.unit));
    },
    rows: (map) => modbusRows(list, map),
  };
};

export const cnetWatch: WatchReader = (preset) => {
  const list: readonly CnetSymbol[] = preset ? presetSymbolList(preset).map(readCnetSymbol).filter((s) => s.watch) : [];
  return {
    symbols: list,
    async read(s: CnetSymbol, stationNo, via) {
      const reading = await cnetSymbols.read(s, { stationNo }, via);
      if (reading.nakCode !== undefined) throw new Error(`NAK ${reading.nakCode}`);
      return [reading.exact?.[0] ?? "—"];
    },
    rows: (map) => cnetRows(list, map),
  };
};

/**
 * The Watch of one page: polls the active preset's watched symbols while
 * enabled and not paused, and keeps the result map for as long as the panel
 * is shown (across reconnects), emptied when the watched symbols change.
 */
export function useWatch({ sessionId, reader, enabled, paused, target }: WatchInputs) {
  const entry = usePresetStore((s) => selectActivePreset(s, sessionId));
  const intervalMs = useSettingsStore((s) => s.watchIntervalMs);

  // A new entry (another preset, a reload or a save) is a new list of watched symbols.
  const source = useMemo(() => reader(entry?.preset), [entry, reader]);
  const symbolCount = source.symbols.length;

  const [results, setResults] = useState<{ source: WatchList; map: WatchMap }>({ source, map: {} });
  const map = results.source === source ? results.map : {};

  const gate = useRef(newGate());
  useEffect(() => {
    const g = gate.current;
    g.removed = false;
    return () => {
      g.removed = true;
    };
  }, []);

  useEffect(() => {
    if (!enabled || paused || symbolCount === 0) return undefined;
    const merge = (outcomes: Parameters<typeof mergeOutcomes>[1]) =>
      setResults((r) => {
        // A cycle of a list that is no longer watched is dropped with it.
        const base = r.source === source ? r.map : {};
        return { source, map: mergeOutcomes(base, outcomes, Date.now()) };
      });
    const cycle = () => void runCycle(source.symbols, (s) => source.read(s, target, sessionId), gate.current, merge);
    return startPolling(intervalMs, cycle);
  }, [enabled, paused, symbolCount, source, intervalMs, target, sessionId]);

  const rows = useMemo(() => source.rows(map), [source, map]);
  return { rows, intervalMs, symbolCount };
}
