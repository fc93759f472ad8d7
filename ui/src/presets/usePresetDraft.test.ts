import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../ipc/bridge";
import type { PresetFile } from "../ipc/types";
import { useUiStore } from "../stores/ui";
import { presetJson, presetTemplate } from "./model";
import { usePresetStore } from "./store";
import { usePresetDraft, type PresetDraft } from "./usePresetDraft";

// The flows whose failures the dialog does not easily reach: a file command
// that fails half-way, a dialog that fails, a file that is not a preset.
let files: PresetFile[];
let failing: Record<string, string>;
let answers: Record<string, unknown>;

beforeEach(() => {
  files = [{ path: "/p/A.json", builtin: false, content: presetJson(presetTemplate("modbus_rtu", "A")) }];
  failing = {};
  answers = {};
  setBridge({
    invoke: async (name, args) => {
      if (failing[name]) throw failing[name];
      if (name in answers) return answers[name];
      if (name === "load_preset_files") return files;
      if (name === "save_preset_file") {
        const path = `/p/${args!.presetName as string}.json`;
        files = [...files.filter((f) => f.path !== path), { path, builtin: false, content: args!.content as string }];
        return path;
      }
      if (name === "delete_preset_file") {
        files = files.filter((f) => f.path !== args!.path);
        return null;
      }
      throw `unexpected ${name}`;
    },
    listen: async () => () => undefined,
  });
  usePresetStore.setState({ presets: [], active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: null }, hiddenBuiltins: [] });
});
afterEach(() => {
  act(() => useUiStore.getState().closePresetManager());
  setBridge(null);
});

async function openDraft() {
  await act(() => usePresetStore.getState().refresh());
  act(() => useUiStore.getState().openPresetManager("modbus_rtu"));
  const hook = renderHook(() => usePresetDraft());
  await waitFor(() => expect(hook.result.current.stored?.preset.presetName).toBe("A"));
  return hook;
}

const names = () => usePresetStore.getState().presets.map((e) => e.preset.presetName);

describe("usePresetDraft", () => {
  it.each<{ name: string; set: () => void; run: (d: PresetDraft) => Promise<void> | void; notice: string | null; selection: string | null; listed: string[] }>([
    {
      name: "a delete that fails keeps the preset shown and listed",
      set: () => (failing.delete_preset_file = "disk full"),
      run: (d) => d.deletePreset(),
      notice: "삭제 실패: disk full",
      selection: "A",
      listed: ["A"],
    },
    {
      name: "a rename whose old file cannot go shows the saved copy and says why the old one stays",
      set: () => (failing.delete_preset_file = "busy"),
      run: async (d) => d.patch({ presetName: "B" }),
      notice: "삭제 실패: busy",
      selection: "B",
      listed: ["A", "B"],
    },
    {
      name: "a failing open dialog saves nothing",
      set: () => (failing["dialog:open"] = "no portal"),
      run: (d) => d.importPreset(),
      notice: "가져오기 실패: no portal",
      selection: "A",
      listed: ["A"],
    },
    {
      name: "a file that is no preset saves nothing",
      set: () => Object.assign(answers, { "dialog:open": "/x.json", read_text_file: "[1, 2]" }),
      run: (d) => d.importPreset(),
      notice: "올바른 프리셋 JSON이 아닙니다.",
      selection: "A",
      listed: ["A"],
    },
    {
      name: "an import whose name is taken is saved beside it and shown",
      set: () => Object.assign(answers, { "dialog:open": "/x.json", read_text_file: presetJson(presetTemplate("modbus_tcp", "A")) }),
      run: (d) => d.importPreset(),
      notice: "'A (가져옴)' 프리셋을 가져왔습니다.",
      selection: "A (가져옴)",
      listed: ["A", "A (가져옴)"],
    },
    {
      name: "a cancelled export says nothing",
      set: () => (answers["dialog:save"] = null),
      run: (d) => d.exportPreset(),
      notice: null,
      selection: "A",
      listed: ["A"],
    },
  ])("$name", async ({ set, run, notice, selection, listed }) => {
    const hook = await openDraft();
    set();
    await act(async () => {
      await run(hook.result.current);
    });
    // A rename is the edit, then the save.
    if (hook.result.current.dirty) await act(() => hook.result.current.save());
    expect(hook.result.current.notice?.text ?? null).toBe(notice);
    expect(hook.result.current.selection).toBe(selection);
    expect(hook.result.current.saving).toBe(false);
    expect(names().sort()).toEqual(listed);
  });
});
