// What the Script Runner needs of the presets: the active preset of the
// scenario's protocol, and the native open dialog for scenario files.
import { openTextFile } from "../../presets/fileOps";
import { selectActivePreset, usePresetStore, type PresetEntry } from "../../presets/store";
import type { ScenarioProtocol } from "../../scenario/scenario";

export { ProtocolLabels } from "../../presets/model";

export function useActivePreset(protocol: ScenarioProtocol): PresetEntry | null {
  return usePresetStore((s) => selectActivePreset(s, protocol));
}

export const getActivePreset = (protocol: ScenarioProtocol): PresetEntry | null =>
  selectActivePreset(usePresetStore.getState(), protocol);

export const openScenarioFile = () => openTextFile([{ name: "YAML", extensions: ["yaml", "yml"] }]);
