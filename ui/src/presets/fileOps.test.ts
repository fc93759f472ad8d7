import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../ipc/bridge";
import { openTextFile, saveTextFile } from "./fileOps";

type Answer = (args: Record<string, unknown> | undefined) => unknown;
let answers: Record<string, Answer> = {};
let calls: [string, unknown][] = [];
let blobs: Blob[] = [];
const downloads: string[] = [];

beforeEach(() => {
  answers = {};
  calls = [];
  blobs = [];
  downloads.length = 0;
  setBridge({
    invoke: async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (!answer) throw `no ${name}`;
      return answer(args);
    },
    listen: async () => () => undefined,
  });
  URL.createObjectURL = vi.fn((b: Blob) => {
    blobs.push(b);
    return "blob:1";
  });
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push(this.download);
  });
});
afterEach(() => {
  setBridge(null);
  vi.restoreAllMocks();
});

const CSV = [{ name: "CSV", extensions: ["csv"] }];
const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];

describe("openTextFile", () => {
  it("reads the chosen file, gives null on cancel, rejects with the read's error", async () => {
    answers["dialog:open"] = () => "/tmp/a.csv";
    answers.read_text_file = (a) => `content of ${a!.path}`;
    await expect(openTextFile(CSV)).resolves.toEqual({ path: "/tmp/a.csv", content: "content of /tmp/a.csv" });
    expect(calls[0]).toEqual(["dialog:open", { filters: CSV, multiple: false, directory: false }]);

    answers["dialog:open"] = () => null;
    await expect(openTextFile(CSV)).resolves.toBeNull();

    answers["dialog:open"] = () => "/tmp/gone";
    answers.read_text_file = () => {
      throw "읽기 실패: No such file";
    };
    await expect(openTextFile(CSV)).rejects.toBe("읽기 실패: No such file");
  });
});

describe("saveTextFile", () => {
  const cases: [string, Answer, Answer, object, typeof CSV, string | null][] = [
    ["saved", () => "/tmp/out.json", () => null, { kind: "saved", path: "/tmp/out.json" }, JSON_FILTER, null],
    ["cancelled", () => null, () => null, { kind: "cancelled" }, JSON_FILTER, null],
    ["write fails", () => "/tmp/out.csv", () => { throw "쓰기 실패: denied"; }, { kind: "downloaded" }, CSV, "text/csv;charset=utf-8"],
    ["dialog fails", () => { throw "no display"; }, () => null, { kind: "downloaded" }, JSON_FILTER, "application/json;charset=utf-8"],
  ];
  it.each(cases)("%s", async (_, dialog, write, outcome, filters, blobType) => {
    answers["dialog:save"] = dialog;
    answers.write_text_file = write;
    await expect(saveTextFile("x.out", "text", filters)).resolves.toEqual(outcome);
    expect(downloads).toEqual(blobType ? ["x.out"] : []);
    expect(blobs.map((b) => b.type)).toEqual(blobType ? [blobType] : []);
  });
});
