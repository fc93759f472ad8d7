import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../ipc/bridge";
import type { PresetFile } from "../ipc/types";
import { presetTemplate } from "./model";
import { jsonProblem } from "./jsonProblem";
import { listPresets, listUnreadable, MAX_PRESET_BYTES, PRESETS_KEY, selectActivePreset, staleCopies, usePresetStore } from "./store";

const file = (path: string, content: object | string, builtin = false): PresetFile => ({
  path,
  builtin,
  content: typeof content === "string" ? content : JSON.stringify(content),
});
const preset = (presetName: string, protocol = "modbus_rtu", extra: object = {}) => ({ presetName, protocol, ...extra });

let files: PresetFile[] = [];
let calls: [string, Record<string, unknown> | undefined][] = [];
let fail: Record<string, string> = {};
// Where the fake back end writes a name; a test may stand in another naming rule.
let savedPath = (name: string) => `/p/${name}.json`;

let folds = false;

beforeEach(() => {
  folds = false;
  savedPath = (name) => `/p/${name}.json`;
  files = [];
  calls = [];
  fail = {};
  setBridge({
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (fail[name]) throw fail[name];
      if (name === "load_preset_files") return files;
      if (name === "save_preset_file") {
        const path = savedPath(args!.presetName as string);
        // A folder that folds case writes into the file it already has.
        const same = files.find((f) => f.path.toLowerCase() === path.toLowerCase() && folds);
        if (same) same.content = args!.content as string;
        else files = [...files.filter((f) => f.path !== path), file(path, args!.content as string)];
        return path;
      }
      if (name === "delete_preset_file") files = files.filter((f) => f.path !== args!.path);
      return null;
    },
    listen: async () => () => undefined,
  });
  usePresetStore.setState({ presets: [], unreadable: [], active: { modbus_rtu: null, modbus_tcp: null, ls_cnet: null }, hiddenBuiltins: [] });
});
afterEach(() => setBridge(null));

describe("listPresets", () => {
  it("puts built-ins first, lets later files and user files win, drops bad files and sorts by name", () => {
    const list = listPresets(
      [
        file("/p/b1.json", preset("Boiler", "modbus_tcp", { v: "user" })),
        file("builtin:boiler", preset("Boiler", "modbus_tcp", { v: "builtin" }), true),
        file("builtin:hidden", preset("Hidden"), true),
        file("/p/a1.json", preset("alpha", "modbus_rtu", { v: 1 })),
        file("/p/a2.json", preset("alpha", "modbus_rtu", { v: 2 })),
        file("/p/bad.json", "{nope"),
        file("/p/noname.json", { protocol: "modbus_rtu" }),
        file("/p/empty.json", preset("")),
        file("/p/z.json", preset("Zeta", "ls_cnet")),
        file("builtin:c", preset("Charlie"), true),
      ],
      ["builtin:hidden"],
    );
    expect(list.map((e) => [e.preset.presetName, e.path, e.builtin])).toEqual([
      ["alpha", "/p/a2.json", false],
      ["Boiler", "/p/b1.json", false],
      ["Charlie", "builtin:c", true],
      ["Zeta", "/p/z.json", false],
    ]);
  });
});

describe("files that hold no listable preset", () => {
  it.each([
    ["a comment", '{\n  // pump\n  "presetName": "P"\n}', { line: 2, column: 3, message: "주석은 JSON에 쓸 수 없습니다" }],
    ["a block comment", '{"a": 1 /* x */}', { line: 1, column: 9, message: "주석은 JSON에 쓸 수 없습니다" }],
    ["a trailing comma", '{\n  "symbols": [1, 2,\n  ]\n}', { line: 2, column: 19, message: "닫는 괄호 앞에 쉼표가 있습니다" }],
    ["a trailing comma in an object", '{"a": 1,}', { line: 1, column: 8, message: "닫는 괄호 앞에 쉼표가 있습니다" }],
    ["not JSON", "{ this is not json", { line: 1, column: 3, message: "예상하지 못한 문자 't'" }],
    ["cut short", '{"a": [1, 2', { line: 1, column: 12, message: "텍스트가 중간에 끝났습니다" }],
    ["an open string", '{"a": "b', { line: 1, column: 9, message: "닫히지 않은 문자열" }],
    ["two values", "{} {}", { line: 1, column: 4, message: "값 뒤에 다른 내용이 있습니다" }],
    ["a byte-order mark", "\uFEFF{}", { line: 1, column: 1, message: "파일 앞에 바이트 순서 표시(BOM)가 있습니다" }],
  ])("%s is located by line and column", (_, text, problem) => {
    expect(() => JSON.parse(text)).toThrow();
    expect(jsonProblem(text)).toEqual(problem);
  });

  it("finds nothing wrong in what the web view reads as JSON", () => {
    for (const text of ['{"a": [1, -2.5e3, true, false, null, "\\u00e9\\n"], "b": {}}', "[]", " 7 ", '"x"'])
      expect(jsonProblem(text)).toBeNull();
    const deep = "[".repeat(50_000) + "]".repeat(50_000);
    expect(jsonProblem(deep)).toBeNull();
  });

  it("lists each with its reason; good files and hidden built-ins are not named", () => {
    expect(
      listUnreadable(
        [
          file("/p/good.json", preset("Good")),
          { path: "/p/huge.json", builtin: false, content: "", error: "읽기 실패: the file is larger than 16 MiB" },
          file("/p/comment.json", '{\n  // x\n}'),
          file("/p/noname.json", { protocol: "modbus_rtu" }),
          file("/p/list.json", "[1]"),
          file("builtin:gone", "{", true),
        ],
        ["builtin:gone"],
      ),
    ).toEqual([
      { path: "/p/huge.json", reason: "읽기 실패: the file is larger than 16 MiB" },
      { path: "/p/comment.json", reason: "JSON 오류 (줄 2, 열 3): 주석은 JSON에 쓸 수 없습니다" },
      { path: "/p/noname.json", reason: "'presetName' 또는 'protocol'이 없거나 비어 있습니다" },
      { path: "/p/list.json", reason: "프리셋 객체가 아닙니다" },
    ]);
  });
});

describe("PresetStore", () => {
  it("refuses, before anything is written, a preset the listing could not read back", async () => {
    const big = { ...presetTemplate("modbus_rtu", "Big"), symbols: [{ name: "x".repeat(MAX_PRESET_BYTES) }] };
    await expect(usePresetStore.getState().save(big)).rejects.toMatch(/^프리셋이 너무 큽니다: 16,777,[\d,]+바이트 \(16\.0 MiB, 최대 16 MiB\)$/);
    expect(calls.map((c) => c[0])).toEqual([]);
    // Hangul is counted in the bytes the file will hold.
    const hangul = { ...presetTemplate("modbus_rtu", "한"), description: "가".repeat(MAX_PRESET_BYTES / 3) };
    await expect(usePresetStore.getState().save(hangul)).rejects.toMatch(/^프리셋이 너무 큽니다/);
    expect(calls).toEqual([]);
  });

  it("refresh lists the unreadable files beside the presets", async () => {
    files = [file("/p/a.json", preset("A")), file("/p/b.json", '{"presetName": "B",}')];
    await usePresetStore.getState().refresh();
    expect(usePresetStore.getState().presets.map((e) => e.preset.presetName)).toEqual(["A"]);
    expect(usePresetStore.getState().unreadable).toEqual([{ path: "/p/b.json", reason: "JSON 오류 (줄 1, 열 19): 닫는 괄호 앞에 쉼표가 있습니다" }]);
  });

  it("keeps the list when a load fails", async () => {
    files = [file("/p/a.json", preset("A"))];
    await usePresetStore.getState().refresh();
    fail.load_preset_files = "프리셋 폴더 생성 실패: denied";
    await expect(usePresetStore.getState().refresh()).resolves.toBeUndefined();
    expect(usePresetStore.getState().presets.map((e) => e.preset.presetName)).toEqual(["A"]);
  });

  it("saves with two-space JSON and refreshes; passes the back end's error on", async () => {
    const p = presetTemplate("modbus_tcp", "서버 1");
    await usePresetStore.getState().save(p);
    expect(calls[0]).toEqual(["save_preset_file", { presetName: "서버 1", content: JSON.stringify(p, null, 2) }]);
    expect(usePresetStore.getState().presets.map((e) => e.preset.presetName)).toEqual(["서버 1"]);
    fail.save_preset_file = "저장 실패: disk full";
    await expect(usePresetStore.getState().save(p)).rejects.toBe("저장 실패: disk full");
  });

  describe("a save whose file is not the one the preset came from", () => {
    const cnetA = (extra = {}) => preset("Cnet A", "ls_cnet", extra);
    beforeEach(() => {
      savedPath = (name) => `/p/${name.replace(/ /g, "_")}.json`;
    });

    it("deletes the older file, so the edit is the only copy listed", async () => {
      files = [file("/p/cnet_a.json", cnetA({ version: "old" })), file("/p/other.json", preset("Other"))];
      await usePresetStore.getState().refresh();
      await usePresetStore.getState().save(cnetA({ version: "new" }));
      expect(files.map((f) => f.path).sort()).toEqual(["/p/Cnet_A.json", "/p/other.json"]);
      const listed = usePresetStore.getState().presets;
      expect(listed.map((e) => [e.preset.presetName, e.path, e.preset.version])).toEqual([
        ["Cnet A", "/p/Cnet_A.json", "new"],
        ["Other", "/p/other.json", undefined],
      ]);
    });

    it("deletes nothing where the folder folds case and both names are one file", async () => {
      folds = true;
      files = [file("/p/cnet_a.json", cnetA({ version: "old" }))];
      await usePresetStore.getState().save(cnetA({ version: "new" }));
      expect(calls.some((c) => c[0] === "delete_preset_file")).toBe(false);
      expect(usePresetStore.getState().presets.map((e) => [e.path, e.preset.version])).toEqual([["/p/cnet_a.json", "new"]]);
    });

    it("reports an older file it cannot delete, with the list as the folder holds it", async () => {
      files = [file("/p/cnet_a.json", cnetA({ version: "old" }))];
      fail.delete_preset_file = "삭제 실패: read-only";
      await expect(usePresetStore.getState().save(cnetA({ version: "new" }))).rejects.toBe("삭제 실패: read-only");
      expect(usePresetStore.getState().presets).toHaveLength(1);
    });
  });

  it("names as stale copies only other user files of the saved name, and only when the saved file is listed", () => {
    const files = [
      file("/p/A.json", preset("A")),
      file("/p/a-old.json", preset("A")),
      file("/p/b.json", preset("B")),
      file("builtin:a", preset("A"), true),
      file("/p/broken.json", "{"),
    ];
    expect(staleCopies(files, "A", "/p/A.json")).toEqual(["/p/a-old.json"]);
    expect(staleCopies(files, "A", "/p/Elsewhere.json")).toEqual([]);
    expect(staleCopies(files, "B", "/p/b.json")).toEqual([]);
  });

  it("deletes user files, hides built-ins, clears active names and restores hidden ones", async () => {
    files = [file("/p/a.json", preset("A")), file("builtin:b", preset("B", "modbus_tcp"), true)];
    const store = usePresetStore.getState();
    await store.refresh();
    store.setActive("modbus_rtu", "A");
    store.setActive("modbus_tcp", "B");
    expect(selectActivePreset(usePresetStore.getState(), "modbus_rtu")?.path).toBe("/p/a.json");

    await store.remove("A");
    expect(calls.filter((c) => c[0] === "delete_preset_file")).toEqual([["delete_preset_file", { path: "/p/a.json" }]]);
    await store.remove("B");
    expect(calls.filter((c) => c[0] === "delete_preset_file")).toHaveLength(1); // no file touched for a built-in
    const s = usePresetStore.getState();
    expect(s.active).toEqual({ modbus_rtu: null, modbus_tcp: null, ls_cnet: null });
    expect(s.presets).toEqual([]);
    expect(s.hiddenBuiltins).toEqual(["builtin:b"]);
    expect(JSON.parse(localStorage.getItem(PRESETS_KEY)!)).toEqual({ state: { hiddenBuiltins: ["builtin:b"] }, version: 0 });

    await s.restoreHiddenBuiltins();
    expect(usePresetStore.getState().presets.map((e) => e.preset.presetName)).toEqual(["B"]);
  });

  it("leaves everything as it was when a delete fails", async () => {
    files = [file("/p/a.json", preset("A"))];
    await usePresetStore.getState().refresh();
    usePresetStore.getState().setActive("modbus_rtu", "A");
    fail.delete_preset_file = "삭제 실패: busy";
    await expect(usePresetStore.getState().remove("A")).rejects.toBe("삭제 실패: busy");
    expect(usePresetStore.getState().active.modbus_rtu).toBe("A");
    expect(usePresetStore.getState().presets).toHaveLength(1);
  });

  it("gives no active preset for a name that is gone or of another protocol", async () => {
    files = [file("/p/t.json", preset("T", "modbus_tcp"))];
    await usePresetStore.getState().refresh();
    usePresetStore.getState().setActive("modbus_rtu", "T");
    usePresetStore.getState().setActive("modbus_tcp", "gone");
    const s = usePresetStore.getState();
    expect(selectActivePreset(s, "modbus_rtu")).toBeNull();
    expect(selectActivePreset(s, "modbus_tcp")).toBeNull();
    expect(selectActivePreset(s, "ls_cnet")).toBeNull();
  });
});

describe("the stored record", () => {
  it.each([
    ["a text for hiddenBuiltins", { hiddenBuiltins: "builtin:a" }, []],
    ["entries that are not texts", { hiddenBuiltins: ["builtin:a", 7, null] }, ["builtin:a"]],
    ["a state that is not an object", "hidden", []],
  ])("reads %s without failing", async (_, state, hidden) => {
    vi.resetModules();
    localStorage.setItem(PRESETS_KEY, JSON.stringify({ state, version: 0 }));
    const { usePresetStore: fresh } = await import("./store");
    expect(fresh.getState().hiddenBuiltins).toEqual(hidden);
    localStorage.clear();
  });
});
