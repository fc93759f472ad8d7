import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../ipc/bridge";
import { parseLeadingDecimal, parseLeadingInt, TooltipProvider } from "../kit";
import type { PresetFile } from "../ipc/types";
import { usePresetStore } from "./store";
import { useUiStore } from "../stores/ui";
import { presetTemplate } from "./model";
import { PresetConnectionForm } from "./PresetConnectionForm";
import { PresetManager } from "./PresetManager";
import { SymbolEditor } from "./SymbolEditor";

let files: PresetFile[];
let calls: [string, Record<string, unknown> | undefined][];
let answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>;

const stem = (name: string) => name.replace(/[^\p{L}\p{N}-]/gu, "_").replace(/^_+|_+$/g, "") || "preset";

beforeEach(() => {
  files = [];
  calls = [];
  answers = {};
  setBridge({
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (answers[name]) return answers[name](args);
      if (name === "load_preset_files") return files;
      if (name === "save_preset_file") {
        const path = `/p/${stem(args!.presetName as string)}.json`;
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
  cleanup();
  act(() => useUiStore.getState().closePresetManager());
  setBridge(null);
});

const put = (content: object | string, path?: string) => {
  const text = typeof content === "string" ? content : JSON.stringify(content, null, 2);
  const name = typeof content === "string" ? "x" : (content as { presetName: string }).presetName;
  files.push({ path: path ?? `/p/${stem(name)}.json`, builtin: false, content: text });
};

async function openManager(protocol: "modbus_rtu" | "modbus_tcp" | "ls_cnet" = "modbus_rtu") {
  await act(() => usePresetStore.getState().refresh());
  render(
    <TooltipProvider>
      <PresetManager />
    </TooltipProvider>,
  );
  act(() => useUiStore.getState().openPresetManager(protocol));
  return screen.findByTestId("preset-manager");
}

const notice = () => screen.getByTestId("manager-notice").textContent;
const saves = () => calls.filter((c) => c[0] === "save_preset_file").map((c) => c[1]!.presetName);

describe("PresetManager", () => {
  it("renames a user preset: saves the new name, deletes the old file, clears the page's active name", async () => {
    put(presetTemplate("modbus_rtu", "A"));
    await openManager();
    act(() => usePresetStore.getState().setActive("modbus_rtu", "A"));
    expect(screen.getByTestId("draft-name").textContent).toBe("A");
    expect(notice()).toBe("모든 변경사항 저장됨");
    fireEvent.change(screen.getByLabelText("프리셋 이름"), { target: { value: " B " } });
    expect(notice()).toBe("● 저장되지 않은 변경사항");
    fireEvent.click(screen.getByRole("button", { name: "저장" }));
    await waitFor(() => expect(notice()).toBe("저장되었습니다."));
    expect(saves()).toEqual(["B"]);
    expect(calls.filter((c) => c[0] === "delete_preset_file")).toEqual([["delete_preset_file", { path: "/p/A.json" }]]);
    expect(usePresetStore.getState().active.modbus_rtu).toBeNull();
    expect(files.map((f) => f.path)).toEqual(["/p/B.json"]);
    expect(screen.getByTestId("draft-name").textContent).toBe("B");
  });

  it("marks unsaved changes by content: typing back the old text or reverting clears the mark, and it survives closing", async () => {
    put(presetTemplate("modbus_tcp", "T"));
    await openManager("modbus_tcp");
    const name = () => screen.getByLabelText("프리셋 이름");
    fireEvent.change(name(), { target: { value: "T2" } });
    expect(notice()).toBe("● 저장되지 않은 변경사항");
    fireEvent.change(name(), { target: { value: "T" } });
    expect(notice()).toBe("모든 변경사항 저장됨");
    fireEvent.change(name(), { target: { value: "T3" } });
    act(() => useUiStore.getState().closePresetManager());
    act(() => useUiStore.getState().openPresetManager("modbus_tcp"));
    expect((name() as HTMLInputElement).value).toBe("T3");
    expect(notice()).toBe("● 저장되지 않은 변경사항");
    fireEvent.click(screen.getByRole("button", { name: "되돌리기" }));
    expect((name() as HTMLInputElement).value).toBe("T");
    expect(notice()).toBe("모든 변경사항 저장됨");
  });

  it("takes a notice away once it stops being true: after an edit, a symbol CSV import or a revert", async () => {
    put(presetTemplate("modbus_rtu", "N"));
    await openManager();
    const saved = async () => {
      fireEvent.click(screen.getByRole("button", { name: "저장" }));
      await waitFor(() => expect(notice()).toBe("저장되었습니다."));
    };

    fireEvent.change(screen.getByLabelText("제조사"), { target: { value: "LS" } });
    await saved();
    fireEvent.change(screen.getByLabelText("제조사"), { target: { value: "LS2" } });
    expect(notice()).toBe("● 저장되지 않은 변경사항");
    await saved();

    fireEvent.mouseDown(screen.getByRole("tab", { name: /^심볼/ }));
    answers["dialog:open"] = () => "/tmp/s.csv";
    answers.read_text_file = () => "name,address\nTEMP,40001\n";
    fireEvent.click(screen.getByRole("button", { name: /CSV 가져오기/ }));
    await waitFor(() => expect(notice()).toBe("● 저장되지 않은 변경사항"));
    expect(screen.getByRole("tab", { name: /^심볼/ }).textContent).toBe("심볼 (1)");

    // A notice standing over unsaved edits (here a failed save) goes with a revert too.
    fireEvent.mouseDown(screen.getByRole("tab", { name: "기본 정보" }));
    fireEvent.change(screen.getByLabelText("프리셋 이름"), { target: { value: " " } });
    fireEvent.click(screen.getByRole("button", { name: "저장" }));
    expect(notice()).toBe("프리셋 이름을 입력하세요.");
    fireEvent.click(screen.getByRole("button", { name: "되돌리기" }));
    expect(notice()).toBe("모든 변경사항 저장됨");
  });

  it("saves a preset listed from a hand-named file into one file: the older one goes", async () => {
    put({ ...presetTemplate("ls_cnet", "Cnet A"), version: "hand" }, "/p/cnet_a.json");
    await openManager("ls_cnet");
    fireEvent.change(screen.getByLabelText("버전"), { target: { value: "edited" } });
    fireEvent.click(screen.getByRole("button", { name: "저장" }));
    await waitFor(() => expect(notice()).toBe("저장되었습니다."));
    expect(files.map((f) => [f.path, JSON.parse(f.content).version])).toEqual([["/p/Cnet_A.json", "edited"]]);
    expect(usePresetStore.getState().presets.map((e) => e.path)).toEqual(["/p/Cnet_A.json"]);
  });

  it("refuses to save over another preset's name or file, and keeps the draft", async () => {
    put(presetTemplate("modbus_rtu", "A"));
    put(presetTemplate("modbus_rtu", "Pump_1"));
    await openManager();
    fireEvent.click(screen.getByRole("option", { name: /^A/ }));
    for (const taken of ["Pump_1", "Pump 1"]) {
      fireEvent.change(screen.getByLabelText("프리셋 이름"), { target: { value: taken } });
      fireEvent.click(screen.getByRole("button", { name: "저장" }));
      expect(notice()).toMatch(/^저장 실패: 'Pump_1' 프리셋과 이름 또는 파일 이름이 겹칩니다/);
    }
    expect(saves()).toEqual([]);
    expect((screen.getByLabelText("프리셋 이름") as HTMLInputElement).value).toBe("Pump 1");
  });

  it("says a failed save once, refuses a preset over the read bound before writing, lists unreadable files", async () => {
    put(presetTemplate("modbus_rtu", "A"));
    put("{\n  \"presetName\": \"Hand\",\n}", "/p/hand.json");
    files.push({ path: "/p/huge.json", builtin: false, content: "", error: "읽기 실패: the file is larger than 16 MiB" });
    await openManager();
    const list = screen.getByTestId("unreadable-presets");
    expect(list.textContent).toContain("읽을 수 없는 파일 2개");
    expect([...list.querySelectorAll("[data-unreadable]")].map((e) => [e.getAttribute("data-unreadable"), e.querySelector("[data-reason]")!.textContent])).toEqual([
      ["hand.json", "JSON 오류 (줄 2, 열 23): 닫는 괄호 앞에 쉼표가 있습니다"],
      ["huge.json", "읽기 실패: the file is larger than 16 MiB"],
    ]);

    answers.save_preset_file = () => {
      throw "저장 실패: File name too long";
    };
    fireEvent.change(screen.getByLabelText("프리셋 이름"), { target: { value: "B" } });
    fireEvent.click(screen.getByRole("button", { name: "저장" }));
    await waitFor(() => expect(notice()).toBe("저장 실패: File name too long"));

    // Typing stops at the name bound.
    fireEvent.change(screen.getByLabelText("프리셋 이름"), { target: { value: "N".repeat(10000) } });
    expect((screen.getByLabelText("프리셋 이름") as HTMLInputElement).value).toBe("N".repeat(80));

  });

  it("refuses to save a preset over the read bound, in its size, and writes nothing", async () => {
    put({ ...presetTemplate("modbus_rtu", "Big"), description: "d".repeat(16 * 1024 * 1024) });
    await openManager();
    fireEvent.change(screen.getByLabelText("버전"), { target: { value: "2" } });
    fireEvent.click(screen.getByRole("button", { name: "저장" }));
    await waitFor(() => expect(notice()).toMatch(/^저장 실패: 프리셋이 너무 큽니다: 16,777,[\d,]+바이트 \(16\.0 MiB, 최대 16 MiB\)$/));
    expect(saves()).toEqual([]);
  });

  it("keeps both presets on an import whose name is taken, even with the suffix", async () => {
    put(presetTemplate("modbus_tcp", "Dev"));
    put(presetTemplate("modbus_tcp", "Dev (가져옴)"));
    await openManager("modbus_tcp");
    const imported = { presetName: " Dev ", extra: { kept: true }, protocol: "modbus_tcp", connection: {}, symbols: [] };
    answers["dialog:open"] = () => "/tmp/in.json";
    answers.read_text_file = () => JSON.stringify(imported);
    fireEvent.click(screen.getByRole("button", { name: /가져오기/ }));
    await waitFor(() => expect(notice()).toBe("'Dev (가져옴 2)' 프리셋을 가져왔습니다."));
    const saved = JSON.parse(files.find((f) => f.content.includes("Dev (가져옴 2)"))!.content);
    expect(Object.keys(saved)).toEqual(["presetName", "extra", "protocol", "connection", "symbols"]);
    expect(saved.extra).toEqual({ kept: true });

    answers.read_text_file = () => JSON.stringify({ ...imported, presetName: "" });
    fireEvent.click(screen.getByRole("button", { name: /가져오기/ }));
    await waitFor(() => expect(notice()).toBe("'가져온 프리셋' 프리셋을 가져왔습니다."));

    answers.read_text_file = () => '{"presetName":"x","protocol":"modbus_tcp"}';
    fireEvent.click(screen.getByRole("button", { name: /가져오기/ }));
    await waitFor(() => expect(notice()).toBe("올바른 프리셋 JSON이 아닙니다."));

    answers.read_text_file = () => {
      throw "읽기 실패: Permission denied";
    };
    fireEvent.click(screen.getByRole("button", { name: /가져오기/ }));
    await waitFor(() => expect(notice()).toBe("가져오기 실패: 읽기 실패: Permission denied"));
    expect(usePresetStore.getState().presets).toHaveLength(4);
  });

  it("creates through the name prompt, which refuses a listed name", async () => {
    put(presetTemplate("ls_cnet", "새 프리셋"));
    await openManager("ls_cnet");
    fireEvent.click(screen.getByRole("button", { name: /새로 만들기/ }));
    const prompt = await screen.findByTestId("preset-name-prompt");
    const input = within(prompt).getByLabelText("프리셋 이름") as HTMLInputElement;
    expect(input.value).toBe("새 프리셋");
    expect(within(prompt).getByText("이미 존재하는 이름입니다.")).toBeTruthy();
    const ok = screen.getByRole("button", { name: "확인" }) as HTMLButtonElement;
    expect(ok.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  PLC 2 " } });
    expect(ok.disabled).toBe(false);
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(notice()).toBe("저장되었습니다."));
    expect(saves()).toEqual(["PLC 2"]);
    expect(JSON.parse(files.find((f) => f.path === "/p/PLC_2.json")!.content)).toEqual(presetTemplate("ls_cnet", "PLC 2"));
    await waitFor(() => expect(screen.getByTestId("draft-name").textContent).toBe("PLC 2"));
  });

  it("keeps a built-in preset read-only: save-as a copy, hide it, restore it", async () => {
    files.push({ path: "builtin:pump", builtin: true, content: JSON.stringify(presetTemplate("modbus_rtu", "Pump")) });
    await openManager();
    expect(screen.getByText("내장")).toBeTruthy();
    const saveAs = screen.getByRole("button", { name: "다른 이름으로 저장" }) as HTMLButtonElement;
    expect(saveAs.disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("제조사"), { target: { value: "ACME" } });
    fireEvent.click(saveAs);
    const prompt = await screen.findByTestId("preset-name-prompt");
    expect((within(prompt).getByLabelText("프리셋 이름") as HTMLInputElement).value).toBe("Pump 사본");
    expect(within(prompt).queryByLabelText("프로토콜")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "확인" }));
    await waitFor(() => expect(notice()).toBe("저장되었습니다."));
    expect(JSON.parse(files.find((f) => f.path === "/p/Pump_사본.json")!.content)).toMatchObject({ presetName: "Pump 사본", manufacturer: "ACME" });

    fireEvent.click(screen.getByRole("option", { name: /^Pump(?! 사본)/ }));
    fireEvent.click(screen.getByRole("button", { name: "삭제" }));
    await waitFor(() => expect(notice()).toBe("내장 프리셋을 목록에서 제거했습니다."));
    expect(calls.some((c) => c[0] === "delete_preset_file")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "숨긴 내장 프리셋 1개 복원" }));
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
  });

  it("shows malformed presets with what is wrong, on every tab, without breaking", async () => {
    put({ presetName: "Odd", protocol: "foo_bus", connection: 7, symbols: "none" });
    put({ presetName: "Cnet odd", protocol: "ls_cnet", connection: { cpuType: "XYZ" }, symbols: [null, 3, { name: "A", device: "%mw1" }] });
    put("{not json");
    put({ protocol: "modbus_rtu" }, "/p/noname.json");
    await openManager("ls_cnet");
    expect(screen.getAllByRole("option").map((o) => o.getAttribute("data-preset"))).toEqual(["Cnet odd", "Odd"]);
    expect(screen.getByTestId("preset-problems").textContent).toMatch(/알 수 없는 CPU 기종입니다: XYZ/);
    fireEvent.mouseDown(screen.getByRole("tab", { name: "심볼 (3)" }));
    expect(screen.getAllByLabelText("디바이스").every((el) => el.getAttribute("aria-invalid") === "true")).toBe(true);
    fireEvent.click(screen.getByRole("option", { name: /^Odd/ }));
    expect(screen.getByTestId("preset-problems").textContent).toMatch(/알 수 없는 프로토콜입니다: foo_bus/);
    expect(screen.getByText("심볼이 없습니다. [행 추가] 또는 [CSV 가져오기]로 추가하세요.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /행 추가/ }));
    expect(screen.getByTestId("symbol-count").textContent).toBe("1개 심볼");
    fireEvent.mouseDown(screen.getByRole("tab", { name: "연결 설정" }));
    expect(screen.getByTestId("connection-form-cnet")).toBeTruthy();
  });
});

describe("number cells", () => {
  it.each([
    ["12abc", 12, 12],
    ["-7", -7, -7],
    ["+3.9", 3, 3.9],
    ["", null, null],
    ["-", null, null],
    ["abc", null, null],
    ["1e3", 1, 1000],
    ["Infinity", null, null],
  ])("%j reads as the integer %j and the decimal %j", (text, int, dec) => {
    expect(parseLeadingInt(text)).toBe(int);
    expect(parseLeadingDecimal(text)).toBe(dec);
  });
});

describe("PresetConnectionForm", () => {
  it("reads the leading integer, keeps the old value otherwise, and keeps unknown keys", () => {
    const changes: Record<string, unknown>[] = [];
    const value = { host: "10.0.0.1", port: 502, unitId: 1, timeoutMs: 1000, vendorKey: "x" };
    render(<PresetConnectionForm protocol="modbus_tcp" value={value} onChange={(v) => changes.push(v)} />);
    const port = screen.getByLabelText("Port");
    fireEvent.change(port, { target: { value: "" } });
    fireEvent.change(port, { target: { value: "1502" } });
    fireEvent.change(screen.getByLabelText("Host / IP"), { target: { value: "h" } });
    expect(changes).toEqual([
      { ...value, port: 1502 },
      { ...value, host: "h" },
    ]);
    expect(Object.keys(changes[0])).toEqual(Object.keys(value));
  });
});

describe("SymbolEditor", () => {
  it("marks empty and duplicate names, counts duplicates, upper-cases devices and edits in place", () => {
    let list: unknown[] = [
      { name: "NEW_SYMBOL", device: "%MW0", dataType: "word", watch: false, note: "keep" },
      { name: "NEW_SYMBOL ", device: "%DW0", dataType: "word", watch: false },
      { name: "", device: "%MW1", dataType: "word", watch: false },
    ];
    const editor = () => (
      <TooltipProvider>
        <SymbolEditor protocol="ls_cnet" symbols={list} cpuType="XGI" onChange={(n) => (list = n)} fileBaseName="p" />
      </TooltipProvider>
    );
    const view = render(editor());
    expect(screen.getByText("중복 이름 1개")).toBeTruthy();
    expect(screen.getAllByLabelText("이름").map((el) => el.getAttribute("aria-invalid"))).toEqual(["true", "true", "true"]);
    expect(screen.getAllByLabelText("디바이스").map((el) => el.getAttribute("aria-invalid"))).toEqual([null, "true", null]);
    fireEvent.change(screen.getAllByLabelText("디바이스")[0], { target: { value: "%mw10" } });
    expect(list[0]).toEqual({ name: "NEW_SYMBOL", device: "%MW10", dataType: "word", watch: false, note: "keep" });
    view.rerender(editor());
    fireEvent.click(screen.getAllByLabelText("아래로")[0]);
    expect((list as { device: string }[]).map((s) => s.device)).toEqual(["%DW0", "%MW10", "%MW1"]);
  });
});

describe("SymbolEditor, Modbus layout", () => {
  it("labels function codes, reads number cells, keeps count at least 1 and appends new rows", () => {
    let list: unknown[] = [{ name: "P", address: 40001, functionCode: 15, dataType: "float32", count: 2, scale: 0.1, unit: "bar", watch: true }];
    const editor = () => (
      <TooltipProvider>
        <SymbolEditor protocol="modbus_tcp" symbols={list} onChange={(n) => (list = n)} fileBaseName="p" />
      </TooltipProvider>
    );
    const view = render(editor());
    const fn = screen.getByLabelText("기능") as HTMLSelectElement;
    expect(fn.selectedOptions[0].textContent).toBe("0x0F · FC15");
    expect(fn.options).toHaveLength(1); // the list is filled when the cell is reached
    fireEvent.focus(fn);
    expect([...fn.options].map((o) => o.textContent)).toEqual(["0x01 · FC1", "0x02 · FC2", "0x03 · FC3", "0x04 · FC4", "0x05 · FC5", "0x06 · FC6", "0x0F · FC15", "0x10 · FC16"]);
    expect(fn.selectedOptions[0].textContent).toBe("0x0F · FC15");
    const cases: [string, string, Record<string, unknown> | null][] = [
      ["주소", "12.7", { address: 12 }],
      ["주소", "-3", { address: -3 }],
      ["주소", "", null], // no integer: the previous value stays
      ["개수", "0", { count: 1 }],
      ["스케일", "2.5e-3", { scale: 0.0025 }],
      ["스케일", "x", null],
    ];
    for (const [label, text, patch] of cases) {
      const before = list;
      fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
      if (patch) expect(list[0]).toMatchObject(patch);
      else expect(list).toBe(before);
      list = before;
      view.rerender(editor());
    }
    fireEvent.click(screen.getByRole("button", { name: /행 추가/ }));
    expect(list[1]).toEqual({ name: "NEW_SYMBOL", address: 40001, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: false });
  });
});
