import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { deletePresetFile, errorText, loadPresetFiles, savePresetFile } from "../ipc";
import type { PresetFile } from "../ipc/types";
import { jsonProblem } from "./jsonProblem";
import { parseStoredPreset, presetJson, type Preset, type PresetEntry, type ProtocolId } from "./model";

export type { PresetEntry };

export const PRESETS_KEY = "ostrada-presets";

export type ActivePresets = Record<ProtocolId, string | null>;

/** A file of the preset folder that holds no preset the list can show, and why. */
export interface UnreadableFile {
  path: string;
  reason: string;
}

export interface PresetState {
  presets: PresetEntry[];
  unreadable: UnreadableFile[];
  active: ActivePresets;
  hiddenBuiltins: string[];
}

export interface PresetStore extends PresetState {
  refresh: () => Promise<void>;
  save: (preset: Preset) => Promise<void>;
  remove: (name: string) => Promise<void>;
  restoreHiddenBuiltins: () => Promise<void>;
  setActive: (protocol: ProtocolId, name: string | null) => void;
}

const NO_ACTIVE: ActivePresets = { modbus_rtu: null, modbus_tcp: null, ls_cnet: null };

// Built-ins first; within a group the back end's order, so that a later file
// of a name replaces an earlier one and a user file shadows a built-in.
// Each file is read once: the presets, and the files that hold none with why.
export function readListing(files: readonly PresetFile[], hidden: readonly string[]): { presets: PresetEntry[]; unreadable: UnreadableFile[] } {
  const ordered = [...files.filter((f) => f.builtin), ...files.filter((f) => !f.builtin)];
  const byName = new Map<string, PresetEntry>();
  const unreadable: UnreadableFile[] = [];
  for (const file of ordered) {
    if (hidden.includes(file.path)) continue;
    if (typeof file.error === "string") {
      unreadable.push({ path: file.path, reason: file.error });
      continue;
    }
    const preset = parseStoredPreset(file.content);
    if (!preset) {
      unreadable.push({ path: file.path, reason: unreadableReason(file.content) });
      continue;
    }
    byName.delete(preset.presetName);
    byName.set(preset.presetName, { preset, path: file.path, builtin: file.builtin === true });
  }
  const presets = [...byName.values()].sort((a, b) => a.preset.presetName.localeCompare(b.preset.presetName));
  return { presets, unreadable };
}

export const listPresets = (files: readonly PresetFile[], hidden: readonly string[]): PresetEntry[] => readListing(files, hidden).presets;

/**
 * The files of a listing that hold no listable preset, with the reason: the
 * back end could not read them, they are not JSON (with the line and column),
 * or they lack the name or the protocol. Hidden built-ins are not named.
 */
export const listUnreadable = (files: readonly PresetFile[], hidden: readonly string[]): UnreadableFile[] => readListing(files, hidden).unreadable;

function unreadableReason(content: string): string {
  const problem = jsonProblem(content);
  if (problem) return `JSON 오류 (줄 ${problem.line}, 열 ${problem.column}): ${problem.message}`;
  let value: unknown;
  try {
    value = JSON.parse(content);
  } catch (e) {
    return `JSON 오류: ${e instanceof Error ? e.message : String(e)}`;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "프리셋 객체가 아닙니다";
  return "'presetName' 또는 'protocol'이 없거나 비어 있습니다";
}

/** The most a preset file may hold: the back end reads no larger file. */
export const MAX_PRESET_BYTES = 16 * 1024 * 1024;

function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

const mib = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

/**
 * The other user files that hold `name` once a save wrote it to `savedPath`:
 * a file written by hand, or under an older naming rule, that the back end's
 * name for the preset no longer points at. Left in place, which of the two the
 * list shows would depend on the folder's order. Nothing is named unless the
 * listing shows the saved file itself, so a folder that folds case (where
 * "cnet_a.json" and "Cnet_A.json" are one file) never loses the save.
 */
export function staleCopies(files: readonly PresetFile[], name: string, savedPath: string): string[] {
  if (!files.some((f) => f.path === savedPath)) return [];
  return files
    .filter((f) => !f.builtin && f.path !== savedPath && parseStoredPreset(f.content)?.presetName === name)
    .map((f) => f.path);
}

export const usePresetStore = create<PresetStore>()(
  persist(
    (set, get) => ({
      presets: [],
      unreadable: [],
      active: { ...NO_ACTIVE },
      hiddenBuiltins: [],
      refresh: async () => {
        try {
          const got = await loadPresetFiles();
          const files = Array.isArray(got) ? got : [];
          const hidden = get().hiddenBuiltins;
          set(readListing(files, hidden));
        } catch {
          // The list stays as it was; the next refresh tries again.
        }
      },
      save: async (preset) => {
        const content = presetJson(preset);
        // A file the listing could never read again is not written: the
        // preset would vanish at the next start. The old file stays.
        const bytes = utf8Bytes(content);
        if (bytes > MAX_PRESET_BYTES)
          throw `프리셋이 너무 큽니다: ${bytes.toLocaleString("en-US")}바이트 (${mib(bytes)} MiB, 최대 16 MiB)`;
        let saved: unknown;
        try {
          saved = await savePresetFile(preset.presetName, content);
        } catch (reason) {
          throw errorText(reason);
        }
        // One preset name, one file: an older file of this name would shadow
        // the save, or come back when the preset is deleted.
        if (typeof saved === "string") {
          let stale: string[] = [];
          try {
            const files = await loadPresetFiles();
            stale = Array.isArray(files) ? staleCopies(files, preset.presetName, saved) : [];
          } catch {
            // The refresh below will show what the folder holds.
          }
          try {
            for (const path of stale) await deletePresetFile(path);
          } catch (reason) {
            await get().refresh();
            throw errorText(reason);
          }
        }
        await get().refresh();
      },
      remove: async (name) => {
        const entry = get().presets.find((e) => e.preset.presetName === name);
        if (!entry) return;
        if (entry.builtin) {
          const hidden = get().hiddenBuiltins;
          if (!hidden.includes(entry.path)) set({ hiddenBuiltins: [...hidden, entry.path] });
        } else {
          try {
            await deletePresetFile(entry.path);
          } catch (reason) {
            throw errorText(reason);
          }
        }
        const active = { ...get().active };
        for (const p of Object.keys(active) as ProtocolId[]) if (active[p] === name) active[p] = null;
        set({ active });
        await get().refresh();
      },
      restoreHiddenBuiltins: async () => {
        set({ hiddenBuiltins: [] });
        await get().refresh();
      },
      setActive: (protocol, name) => set({ active: { ...get().active, [protocol]: name } }),
    }),
    {
      name: PRESETS_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: ({ hiddenBuiltins }) => ({ hiddenBuiltins }),
      // A hand-edited record may hold anything; only a list of texts is taken.
      merge: (stored, current) => {
        const hidden = (stored as { hiddenBuiltins?: unknown } | null)?.hiddenBuiltins;
        return Array.isArray(hidden) ? { ...current, hiddenBuiltins: hidden.filter((p): p is string => typeof p === "string") } : current;
      },
    },
  ),
);

/** The active preset of a protocol, or null when none is chosen or the chosen name is gone. */
export function selectActivePreset(state: Pick<PresetState, "presets" | "active">, protocol: ProtocolId): PresetEntry | null {
  const name = state.active[protocol];
  if (name === null || name === undefined) return null;
  return state.presets.find((e) => e.preset.presetName === name && e.preset.protocol === protocol) ?? null;
}
