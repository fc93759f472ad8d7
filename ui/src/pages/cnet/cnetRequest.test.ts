import { describe, expect, it } from "vitest";
import type { CnetResponse } from "../../ipc/types";
import type { CnetCommand } from "../../ipc/types";
import { buildCnetRequest, cnetFieldLayout, CnetCommands, describeCnetReply, deviceError, START_FIELDS, type CnetFields, type RegisterMode } from "./cnetRequest";

const fields = (p: Partial<CnetFields>): CnetFields => ({ ...START_FIELDS, ...p });

describe("buildCnetRequest", () => {
  it.each<[string, Partial<CnetFields>, unknown]>([
    ["rSS sends the devices as typed", { devicesText: " %mw100, %MX10.3 " },
      { stationNo: 3, command: "rss", devices: ["%mw100", "%MX10.3"] }],
    ["rSB sends the first device; both are validated", { command: "rsb", devicesText: "%MW0, %MW10", countText: "4" },
      { stationNo: 3, command: "rsb", device: "%MW0", count: 4 }],
    ["count 0 reads as 1", { command: "rsb", devicesText: "%MW0", countText: "0" }, { stationNo: 3, command: "rsb", device: "%MW0", count: 1 }],
    ["count -3 reads as 1", { command: "rsb", devicesText: "%MW0", countText: "-3" }, { stationNo: 3, command: "rsb", device: "%MW0", count: 1 }],
    ["count abc reads as 1", { command: "rsb", devicesText: "%MW0", countText: "abc" }, { stationNo: 3, command: "rsb", device: "%MW0", count: 1 }],
    ["wSS encodes by each device's size; extra values are ignored", { command: "wss", devicesText: "%MB4 %ML0 %MX0", valuesText: "300,-1,1,9" },
      { stationNo: 3, command: "wss", devices: ["%MB4", "%ML0", "%MX0"], values: ["2C", "FFFFFFFFFFFFFFFF", "01"] }],
    ["wSB takes the first count values in the first device's size", { command: "wsb", devicesText: "%MW10", countText: "2", valuesText: "100 -1 7" },
      { stationNo: 3, command: "wsb", device: "%MW10", count: 2, values: ["0064", "FFFF"] }],
    ["registration in rSB mode", { command: "monitorRegister", devicesText: "%MW0", numberText: "15", countText: "2" },
      { stationNo: 3, command: "monitorRegister", regNo: 15, registerMode: "rsb", device: "%MW0", count: 2 }],
    ["registration in rSS mode with an empty number", { command: "monitorRegister", registerMode: "rss", devicesText: "%MW0 %MW2", numberText: "" },
      { stationNo: 3, command: "monitorRegister", regNo: 0, registerMode: "rss", devices: ["%MW0", "%MW2"] }],
    ["execution needs no device", { command: "monitorExecute", devicesText: "garbage", numberText: "9" },
      { stationNo: 3, command: "monitorExecute", regNo: 9 }],
    ["registration 31, the manuals' last number", { command: "monitorRegister", devicesText: "%MW0", numberText: "31", countText: "1" },
      { stationNo: 3, command: "monitorRegister", regNo: 31, registerMode: "rsb", device: "%MW0", count: 1 }],
    ["execution of every number that can be registered, up to 31", { command: "monitorExecute", numberText: "31" },
      { stationNo: 3, command: "monitorExecute", regNo: 31 }],
  ])("%s", (_, f, want) => {
    expect(JSON.stringify(buildCnetRequest(fields(f), 3, "XGB").request)).toBe(JSON.stringify(want));
  });

  it.each<[string, Partial<CnetFields>, string, string]>([
    ["no device", { devicesText: " , " }, "XGB", "디바이스를 입력하세요"],
    ["a device the CPU lacks", { command: "rsb", devicesText: "%MW0, %DW0" }, "XGI", "%DW0: XGI에 없는 영역입니다: D"],
    ["a malformed device", { devicesText: "MW100" }, "XGB", "MW100: 형식이 올바르지 않습니다 (예: %MW100)"],
    ["wSS with too few values", { command: "wss", devicesText: "%MW0 %MW1", valuesText: "1" }, "XGB", "디바이스 수만큼 값이 필요합니다"],
    ["wSS with a value that is no number", { command: "wss", devicesText: "%MW0", valuesText: "x" }, "XGB", "디바이스 수만큼 값이 필요합니다"],
    ["wSB count 3 with two values", { command: "wsb", devicesText: "%MW0", countText: "3", valuesText: "1 2" }, "XGB", "3개의 값이 필요합니다"],
    ["registration 32", { command: "monitorRegister", devicesText: "%MW0", numberText: "32" }, "XGB", "등록 번호는 0~31 입니다"],
    ["registration 1.5", { command: "monitorRegister", devicesText: "%MW0", numberText: "1.5" }, "XGB", "등록 번호는 0~31 입니다"],
    ["execution 32", { command: "monitorExecute", numberText: "32" }, "XGB", "실행 번호는 0~31 입니다"],
  ])("refuses %s", (_, f, cpu, error) => {
    expect(buildCnetRequest(fields(f), 0, cpu)).toEqual({ error });
  });

  it("the device error is the first failing device and is gone for execution", () => {
    expect(deviceError(fields({ devicesText: "%MW0 %QW1 %ZZ" }), "XGB")).toBe("%QW1: XGB에 없는 영역입니다: Q");
    expect(deviceError(fields({ command: "monitorExecute", devicesText: "%QW1" }), "XGB")).toBeNull();
  });
});

describe("describeCnetReply", () => {
  const reply = (p: Partial<CnetResponse>): CnetResponse => ({ values: null, elapsedMs: 12.34, txHex: "", rxHex: "", nakCode: null, ...p });
  it.each<[string, CnetResponse, { tone: string; text: string }]>([
    ["values with their decimals", reply({ values: ["0064", "00FF"] }), { tone: "ok", text: "0064(100), 00FF(255) · 12.3 ms" }],
    ["an rSB block of four words, exactly", reply({ values: ["04D2162E00FFFFFF"] }), { tone: "ok", text: "04D2162E00FFFFFF(347364508102033407) · 12.3 ms" }],
    ["a write", reply({ values: [] }), { tone: "ok", text: "완료 · 12.3 ms" }],
    ["a known NAK", reply({ nakCode: "1132" }), { tone: "danger", text: "NAK 1132 · 디바이스 타입 오류" }],
    ["an unknown NAK", reply({ nakCode: "9999" }), { tone: "danger", text: "NAK 9999 · 알 수 없는 오류 (코드 9999)" }],
  ])("%s", (_, r, want) => {
    expect(describeCnetReply(r)).toEqual(want);
  });

  it("a value that is not hex is shown as the decoding failure", () => {
    const line = describeCnetReply(reply({ values: ["0064", "00G1"] }));
    expect(line.tone).toBe("danger");
    expect(line.text).toContain("00G1");
  });
});

describe("cnetFieldLayout", () => {
  // The panel shows an input exactly when the request built for the command reads it.
  const alternatives: [keyof CnetFields, string | ((mode: RegisterMode) => RegisterMode), (l: ReturnType<typeof cnetFieldLayout>) => boolean][] = [
    ["devicesText", "%MW200", (l) => l.devices !== null],
    ["numberText", "4", (l) => l.number !== null],
    ["registerMode", (mode) => (mode === "rss" ? "rsb" : "rss"), (l) => l.mode],
    ["countText", "3", (l) => l.count],
    ["valuesText", "4,5,6", (l) => l.values],
  ];
  const commands: CnetCommand[] = CnetCommands.map((c) => c.value);
  it.each(commands.flatMap((command) => (["rss", "rsb"] as RegisterMode[]).map((mode) => [command, mode] as const)))("%s (register mode %s)", (command, mode) => {
    const base = fields({ command, registerMode: mode, devicesText: "%MW100", countText: "2", valuesText: "1,2,3", numberText: "3" });
    const layout = cnetFieldLayout(command, mode);
    const built = buildCnetRequest(base, 1, "XGI");
    expect(built.error).toBeUndefined();
    for (const [key, other, shown] of alternatives) {
      const changed = buildCnetRequest({ ...base, [key]: typeof other === "string" ? other : other(mode) }, 1, "XGI");
      expect([key, JSON.stringify(changed) !== JSON.stringify(built)]).toEqual([key, shown(layout)]);
    }
  });

  it("labels the devices as a list for the single-device commands and as a start for the blocks", () => {
    expect(commands.map((c) => [c, cnetFieldLayout(c, "rsb").devices])).toEqual([
      ["rss", "list"],
      ["rsb", "start"],
      ["wss", "list"],
      ["wsb", "start"],
      ["monitorRegister", "start"],
      ["monitorExecute", null],
    ]);
  });
});
