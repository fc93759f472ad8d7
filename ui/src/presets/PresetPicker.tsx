import { Settings } from "lucide-react";
import { useMemo } from "react";
import { Button, Select, type SelectOption } from "../kit";
import { usePresetStore } from "./store";
import { useUiStore } from "../stores/ui";
import type { ProtocolId } from "./model";

export const NO_PRESET = "__none__";

/**
 * The page's preset choice: the "Preset" line with the manager's button, and
 * the select of this protocol's presets. Choosing one only makes it active;
 * the page's connection fields stay as they are.
 */
export function PresetPicker({ protocol }: { protocol: ProtocolId }) {
  const presets = usePresetStore((s) => s.presets);
  const activeName = usePresetStore((s) => s.active[protocol]);
  const setActive = usePresetStore((s) => s.setActive);
  const openPresetManager = useUiStore((s) => s.openPresetManager);

  const options = useMemo<SelectOption[]>(
    () => [
      { value: NO_PRESET, label: "선택 안 함" },
      ...presets
        .filter((e) => e.preset.protocol === protocol)
        .map((e) => ({ value: e.preset.presetName, label: e.preset.presetName })),
    ],
    [presets, protocol],
  );

  return (
    <div className="flex flex-col gap-2" data-testid={`preset-picker-${protocol}`}>
      <div className="flex items-center justify-between">
        <span className="section-label">Preset</span>
        <Button variant="ghost" size="sm" className="h-7 px-2" onClick={() => openPresetManager(protocol)}>
          <Settings size={13} /> 관리
        </Button>
      </div>
      <Select
        aria-label="Preset"
        value={activeName ?? NO_PRESET}
        onChange={(v) => setActive(protocol, v === NO_PRESET ? null : v)}
        options={options}
        placeholder="Preset 선택"
      />
    </div>
  );
}
