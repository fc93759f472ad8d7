import { useMemo, useState } from "react";
import { isLive } from "../../connection/SessionHook";
import { INITIAL_RUNTIME, useConnectionStore } from "../../connection/store";
import { cnetRequest } from "../../ipc/commands";
import { presetSymbolList, readCnetSymbol } from "../../presets/model";
import { selectActivePreset, usePresetStore } from "../../presets/store";
import { useChosenSymbol } from "../workbench/useChosenSymbol";
import { usePanelSender } from "../workbench/usePanelSender";
import { START_FIELDS, buildCnetRequest, cnetFieldLayout, describeCnetReply, deviceError, type CnetFields } from "./cnetRequest";

/** The symbol select's entry for typing the devices by hand. */
export const MANUAL = "__manual__";

/**
 * The Cnet request panel's state: its fields, the chosen preset symbol, the
 * device check and the sender. A symbol fills the devices; typing them by hand
 * lets the symbol go.
 */
export function useCnetRequestForm(sessionId: "ls_cnet", stationNo: number, cpuType: string) {
  const live = useConnectionStore((s) => isLive((s.runtime[sessionId] ?? INITIAL_RUNTIME).state));
  const entry = usePresetStore((s) => selectActivePreset(s, sessionId));
  const stored = useMemo(() => (entry ? presetSymbolList(entry.preset) : []), [entry]);
  const [fields, setFields] = useState<CnetFields>(START_FIELDS);
  const { names: symbolNames, name: symbolName, choose: setSymbolName, byName } = useChosenSymbol(stored, readCnetSymbol);
  const patch = (p: Partial<CnetFields>) => setFields((f) => ({ ...f, ...p }));

  const invalid = deviceError(fields, cpuType);
  const sender = usePanelSender(live, () => {
    const built = buildCnetRequest(fields, stationNo, cpuType);
    if (built.error !== undefined) return { error: built.error };
    return cnetRequest(sessionId, built.request).then(describeCnetReply);
  }, JSON.stringify([fields, stationNo, cpuType]));

  const chooseSymbol = (name: string) => {
    if (name === MANUAL) return setSymbolName(null);
    const s = byName(name);
    if (!s) return;
    setSymbolName(name);
    patch({ devicesText: s.device });
  };

  const typeDevices = (devicesText: string) => {
    setSymbolName(null);
    patch({ devicesText });
  };

  return {
    live,
    symbolNames,
    symbolName,
    fields,
    patch,
    invalid,
    sender,
    chooseSymbol,
    typeDevices,
    layout: cnetFieldLayout(fields.command, fields.registerMode),
  };
}
