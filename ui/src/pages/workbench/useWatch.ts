import { useEffect, useMemo, useRef, useState } from "react";
import { isBitFunction, readQuantity, registersPerType, toProtocolAddress } from "../../codecs/modbusValues";
import { lsHexDecimal } from "../../codecs/lsDevice";
import { cnetRequest, modbusRequest } from "../../ipc/commands";
import { holdFramesWhile } from "../../kit/frameLanes";
import type { SessionId } from "../../ipc/types";
import { presetSymbolList, readCnetSymbol, readModbusSymbol, type CnetSymbol, type ModbusSymbol } from "../../presets/model";
import { selectActivePreset, usePresetStore } from "../../presets/store";
import { useSettingsStore } from "../../stores/settings";
import { showBits, showWords } from "../modbus/modbusRequest";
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

export interface WatchInputs {
  sessionId: SessionId;
  enabled: boolean;
  paused: boolean;
  /** The unit id on the Modbus pages, the station number on the LS Cnet page. */
  target: number;
}

interface WatchSource {
  isCnet: boolean;
  modbus: ModbusSymbol[];
  cnet: CnetSymbol[];
  base: string;
  wordOrder: string;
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

/**
 * The Watch of one page: polls the active preset's watched symbols while
 * enabled and not paused, and keeps the result map for as long as the panel
 * is shown (across reconnects), emptied when the watched symbols change.
 */
export function useWatch({ sessionId, enabled, paused, target }: WatchInputs) {
  const entry = usePresetStore((s) => selectActivePreset(s, sessionId));
  const intervalMs = useSettingsStore((s) => s.watchIntervalMs);

  // A new entry (another preset, a reload or a save) is a new list of watched symbols.
  const source = useMemo<WatchSource>(() => {
    const preset = entry?.preset;
    const list = preset ? presetSymbolList(preset) : [];
    const isCnet = sessionId === "ls_cnet";
    return {
      isCnet,
      modbus: isCnet ? [] : list.map(readModbusSymbol).filter((s) => s.watch),
      cnet: isCnet ? list.map(readCnetSymbol).filter((s) => s.watch) : [],
      base: typeof preset?.addressBase === "string" ? preset.addressBase : "protocol",
      wordOrder: typeof preset?.wordOrder === "string" ? preset.wordOrder : "big",
    };
  }, [entry, sessionId]);
  const symbolCount = source.isCnet ? source.cnet.length : source.modbus.length;

  const [results, setResults] = useState<{ source: WatchSource; map: WatchMap }>({ source, map: {} });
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
    const runOnce = source.isCnet
      ? () =>
          runCycle(
            source.cnet,
            async (s) => {
              const reply = await cnetRequest(sessionId, { stationNo: target, command: "rss", devices: [s.device] });
              if (reply.nakCode) throw new Error(`NAK ${reply.nakCode}`);
              const hex = reply.values?.[0];
              return [hex ? lsHexDecimal(hex) : "—"];
            },
            gate.current,
            merge,
          )
      : () =>
          runCycle(
            source.modbus,
            async (s) => {
              const answer = await modbusRequest(sessionId, {
                unitId: target,
                function: s.functionCode,
                address: toProtocolAddress(s.address, s.functionCode, source.base),
                quantity: readQuantity(s),
              });
              return isBitFunction(s.functionCode)
                ? showBits(answer.bits).slice(0, s.count)
                : showWords(answer.registers, s.dataType, source.wordOrder, s);
            },
            gate.current,
            merge,
          );
    // The lanes hold their frames while a cycle runs (see holdFramesWhile).
    const cycle = () => void holdFramesWhile(runOnce());
    return startPolling(intervalMs, cycle);
  }, [enabled, paused, symbolCount, source, intervalMs, target, sessionId]);

  const rows = useMemo(
    () => (source.isCnet ? cnetRows(source.cnet, map) : modbusRows(source.modbus, map)),
    [source, map],
  );
  return { rows, intervalMs, symbolCount };
}
