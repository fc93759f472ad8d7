import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../ipc/bridge";
import { useSymbolTable } from "./useSymbolTable";

// The CSV flows through the real file commands, answered by a fake back end.
let calls: [string, Record<string, unknown> | undefined][];
let answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>;

beforeEach(() => {
  calls = [];
  answers = {};
  setBridge({
    invoke: async (name, args) => {
      calls.push([name, args]);
      if (answers[name]) return answers[name](args);
      throw `unexpected ${name}`;
    },
    listen: async () => () => undefined,
  });
});
afterEach(() => setBridge(null));

function table(protocol: string, symbols: unknown[]) {
  const changes: unknown[][] = [];
  const hook = renderHook(() => useSymbolTable({ protocol, symbols, onChange: (n) => changes.push(n), fileBaseName: "Pump 1" }));
  return { hook, changes };
}

describe("useSymbolTable, CSV", () => {
  it("imports the protocol's columns in place of the list and says how many", async () => {
    answers["dialog:open"] = () => ["/tmp/s.csv"];
    answers.read_text_file = () => "\uFEFFname,device,dataType,watch\nT1,%MW1,word,true\nT2,%MX2,bit,false\n";
    const { hook, changes } = table("ls_cnet", [{ name: "OLD" }]);
    await act(() => hook.result.current.importCsv());
    expect(changes).toEqual([
      [
        { name: "T1", device: "%MW1", dataType: "word", watch: true },
        { name: "T2", device: "%MX2", dataType: "bit", watch: false },
      ],
    ]);
    expect(hook.result.current.notice).toEqual({ tone: "success", text: "심볼 2개를 불러왔습니다." });
  });

  it("changes nothing when the dialog is cancelled, and names the failure of a dialog or a read", async () => {
    const cases: [string, Record<string, typeof answers[string]>, object | null][] = [
      ["cancelled", { "dialog:open": () => null }, null],
      ["dialog fails", { "dialog:open": () => Promise.reject("no portal") }, { tone: "danger", text: "가져오기 실패: no portal" }],
      ["read fails", { "dialog:open": () => "/tmp/x.csv", read_text_file: () => Promise.reject("EACCES") }, { tone: "danger", text: "가져오기 실패: EACCES" }],
    ];
    for (const [what, given, notice] of cases) {
      answers = given;
      const { hook, changes } = table("modbus_rtu", [{ name: "KEEP" }]);
      await act(() => hook.result.current.importCsv());
      expect(changes, what).toEqual([]);
      expect(hook.result.current.notice, what).toEqual(notice);
      hook.unmount();
    }
  });

  it("exports every entry with the byte-order mark under the preset's file stem; a cancel says nothing", async () => {
    answers["dialog:save"] = () => "/tmp/out.csv";
    answers.write_text_file = () => null;
    const { hook } = table("modbus_tcp", [{ name: "P", address: 40010, unit: "bar" }, "odd"]);
    await act(() => hook.result.current.exportCsv());
    const save = calls.find((c) => c[0] === "dialog:save")![1]!;
    expect(save.defaultPath).toBe("Pump_1_symbols.csv");
    const written = calls.find((c) => c[0] === "write_text_file")![1]!;
    expect(written.path).toBe("/tmp/out.csv");
    const lines = (written.content as string).split(/\r?\n/).filter(Boolean);
    expect(lines[0].startsWith("\uFEFFname,")).toBe(true);
    expect(lines.slice(1).map((l) => l.split(",").slice(0, 2))).toEqual([["P", "40010"], ["", "0"]]);
    expect(hook.result.current.notice).toEqual({ tone: "success", text: "CSV로 내보냈습니다." });

    answers["dialog:save"] = () => null;
    const quiet = table("modbus_tcp", []);
    await act(() => quiet.hook.result.current.exportCsv());
    expect(quiet.hook.result.current.notice).toBeNull();
  });
});
