import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { usePresetStore } from "./store";
import { useUiStore } from "../stores/ui";
import { presetTemplate } from "./model";
import { PresetPicker } from "./PresetPicker";

afterEach(cleanup);

describe("PresetPicker", () => {
  it("shows the protocol's active preset or 선택 안 함, and opens the manager for its page", () => {
    usePresetStore.setState({
      presets: [{ preset: presetTemplate("ls_cnet", "Line"), path: "/p/Line.json", builtin: false }],
      active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: null },
    });
    render(<PresetPicker protocol="ls_cnet" />);
    const trigger = screen.getByRole("combobox", { name: "Preset" });
    expect(trigger.textContent).toBe("선택 안 함");
    act(() => usePresetStore.getState().setActive("ls_cnet", "Line"));
    expect(trigger.textContent).toBe("Line");
    fireEvent.click(screen.getByRole("button", { name: /관리/ }));
    expect(useUiStore.getState()).toMatchObject({ presetManagerOpen: true, presetManagerProtocol: "ls_cnet" });
  });
});
