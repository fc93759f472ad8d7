// Presets in the real window against the real back end: the Preset Manager,
// the symbol editor and the native GTK file chooser, driven as a person would
// (xdotool under openbox: Ctrl+L, the path, Enter), with malformed preset
// files lying in the preset folder throughout.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { openLivePage, startDriver, startWindowManager, stopAll, until } from "./setup.mjs";

const shotDir = process.env.OSTRADA_SCREENSHOTS;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let wm;
let driver;
let s;
let presetDir;
let work;

const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8", timeout: 10000 });
const activeWindowName = () => xdotool("getactivewindow", "getwindowname").stdout.trim();

const run = async (fn, ...args) => {
  const r = await s.run(fn, ...args);
  if (r.rejected) throw new Error(r.rejected);
  return r.value;
};
const xpath = async (path) => {
  const v = await s.request("POST", "/element", { using: "xpath", value: path });
  return Object.values(v)[0];
};
const button = (label) => xpath(`//button[normalize-space()='${label}']`);
const clickButton = async (label) => s.click(await button(label));
const clickCss = async (css) => s.click(await s.find(css));
// Replaces a field's text by typing, as the operator would.
// Key events carry no Hangul here, so the text goes in as the input method
// would put it: one insertion into the selected field, with its input event.
async function typeInto(element, text) {
  await s.click(element);
  await run(
    (el, t) => {
      el.focus();
      el.select();
      document.execCommand("insertText", false, t);
    },
    { "element-6066-11e4-a52e-4f735466cecf": element },
    text,
  );
}
const managerNotice = () => run(() => document.querySelector("[data-testid=manager-notice]")?.textContent ?? null);
async function waitNotice(text) {
  let last;
  try {
    await until(`the notice ${text}`, async () => (last = await managerNotice()) === text);
  } catch (e) {
    if (process.env.OSTRADA_DEBUG_SHOTS) writeFileSync(join(process.env.OSTRADA_DEBUG_SHOTS, "fail.png"), Buffer.from(await s.request("GET", "/screenshot"), "base64"));
    throw new Error(`${e.message}; the notice reads ${JSON.stringify(last)}`);
  }
}
const listed = () =>
  run(() => [...document.querySelectorAll("[data-testid=preset-manager] [data-preset]")].map((b) => b.getAttribute("data-preset")));
const pickerText = (protocol) =>
  run((p) => document.querySelector(`[data-testid=preset-picker-${p}] button[role=combobox]`)?.textContent ?? null, protocol);

// The native chooser: wait until it has the focus, then give it a path.
async function chooseInDialog(path, { save = false } = {}) {
  await until("the file chooser", async () => {
    const name = activeWindowName();
    return name !== "" && name !== "Ostrada";
  });
  await sleep(300);
  if (save) xdotool("key", "--clearmodifiers", "ctrl+a");
  else xdotool("key", "--clearmodifiers", "ctrl+l");
  await sleep(200);
  xdotool("type", "--delay", "15", path);
  await sleep(200);
  xdotool("key", "Return");
  await until("the chooser to close", async () => activeWindowName() === "Ostrada");
}

async function openWindow() {
  s = await openLivePage(driver, "[data-testid^=preset-picker]");
  // Uncaught errors from here on are kept where the test can read them.
  await run(() => {
    window.__errors = [];
    addEventListener("error", (e) => window.__errors.push(String(e.message)));
    addEventListener("unhandledrejection", (e) => window.__errors.push(String(e.reason)));
  });
}

async function openManager(protocol = "modbus_rtu") {
  await clickCss(`nav [data-view="${protocol}"]`);
  // A page other than the first is loaded when it is first shown.
  const manage = `//*[@data-testid='preset-picker-${protocol}']//button[normalize-space()='관리']`;
  await until("the page's preset picker", async () =>
    (await s.run((p) => !!document.evaluate(p, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue, manage)).value,
  );
  await s.click(await xpath(manage));
  await until("the manager", async () => (await s.run(() => !!document.querySelector("[data-testid=preset-manager]"))).value);
}
async function closeManager() {
  await clickCss("[role=dialog] button[aria-label='닫기']");
  await until("the manager to close", async () => !(await s.run(() => !!document.querySelector("[data-testid=preset-manager]"))).value);
}

async function screenshot(name) {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  await sleep(300);
  const png = await s.request("GET", "/screenshot");
  writeFileSync(join(shotDir, `${name}.png`), Buffer.from(png, "base64"));
}

const MALFORMED = {
  "not-json.json": "{ this is not json",
  "no-name.json": JSON.stringify({ protocol: "modbus_rtu", connection: {}, symbols: [] }),
  "bad-protocol.json": JSON.stringify({ presetName: "Bad protocol", protocol: "profibus", connection: {}, symbols: [] }),
  "bad-connection.json": JSON.stringify({ presetName: "Bad connection", protocol: "modbus_tcp", connection: "10.0.0.1", symbols: [] }),
  "bad-symbols.json": JSON.stringify({ presetName: "Bad symbols", protocol: "modbus_rtu", connection: {}, symbols: { a: 1 } }),
  "bad-cpu.json": JSON.stringify({
    presetName: "Bad cpu",
    protocol: "ls_cnet",
    connection: { cpuType: "XGZ" },
    symbols: [{ name: "L", device: "%MW1", dataType: "word", watch: false }, 7],
  }),
};

before(async () => {
  wm = await startWindowManager();
  driver = await startDriver();
  // A first start creates the preset folder; the files go in before the second.
  await openWindow();
  presetDir = await run(() => window.__OSTRADA__.invoke("get_preset_dir"));
  for (const [name, content] of Object.entries(MALFORMED)) writeFileSync(join(presetDir, name), content);
  await s.close();
  await openWindow();
  work = join(driver.dataHome, "work");
  mkdirSync(work);
});

after(() => stopAll({ session: s, driver, wm }));

const NEW_PRESET_KEYS = ["presetName", "manufacturer", "description", "version", "protocol", "addressBase", "wordOrder", "connection", "symbols"];
const MODBUS_SYMBOL_KEYS = ["name", "address", "functionCode", "dataType", "count", "scale", "unit", "watch"];

describe("presets", () => {
  test("malformed files: the good ones are listed, each opens on every tab, nothing throws", async () => {
    await openManager("ls_cnet");
    assert.deepEqual(await listed(), ["Bad connection", "Bad cpu", "Bad protocol", "Bad symbols"]);
    for (const name of await listed()) {
      await s.click(await xpath(`//*[@data-preset='${name}']`));
      for (const tab of ["연결 설정", "심볼", "기본 정보"]) {
        await s.click(await xpath(`//*[@role='tab' and starts-with(normalize-space(), '${tab}')]`));
        await sleep(50);
      }
      const problems = await run(() => document.querySelector("[data-testid=preset-problems]")?.textContent ?? "");
      assert.notEqual(problems, "", `${name} names its problem`);
    }
    await closeManager();
    assert.deepEqual(await run(() => window.__errors), []);
  });

  test("create, fill the symbols, save, rename, duplicate, delete", async () => {
    await openManager("modbus_rtu");
    await clickButton("새로 만들기");
    const nameField = await s.find("[data-testid=preset-name-prompt] input[aria-label='프리셋 이름']");
    await typeInto(nameField, "E2E 펌프");
    await s.request("POST", `/element/${nameField}/value`, { text: "\uE007" });
    await waitNotice("저장되었습니다.");
    const file1 = join(presetDir, "E2E_펌프.json");
    assert.ok(existsSync(file1));

    await s.click(await xpath("//*[@role='tab' and starts-with(normalize-space(), '심볼')]"));
    for (let i = 0; i < 3; i++) await clickButton("행 추가");
    for (let i = 0; i < 3; i++) {
      await typeInto(await s.find(`[data-testid=symbol-editor] tr[data-row='${i}'] input[aria-label='이름']`), `SYM_${i}`);
    }
    // A cell's type list is the web view's own popup: open it, step down once, take it.
    await clickCss("[data-testid=symbol-editor] tr[data-row='2'] select[aria-label='타입']");
    await sleep(500);
    xdotool("key", "Down");
    await sleep(100);
    xdotool("key", "Return");
    await until("the chosen type", async () =>
      (await run(() => document.querySelector("[data-testid=symbol-editor] tr[data-row='2'] select[aria-label='타입']").value)) === "int16",
    );
    assert.ok(await run(() => !!document.querySelector("[data-testid=preset-manager]")), "the manager stays open");
    // The last notice gave way to the unsaved mark; the save button tells that there is something to save.
    assert.equal(await managerNotice(), "● 저장되지 않은 변경사항");
    assert.equal(await run(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "저장").disabled), false);
    await clickButton("저장");
    await waitNotice("저장되었습니다.");
    const text = readFileSync(file1, "utf8");
    const saved = JSON.parse(text);
    assert.equal(text, JSON.stringify(saved, null, 2));
    assert.deepEqual(Object.keys(saved), NEW_PRESET_KEYS);
    assert.deepEqual(saved.symbols.map((x) => x.name), ["SYM_0", "SYM_1", "SYM_2"]);
    assert.deepEqual(saved.symbols.map((x) => x.dataType), ["uint16", "uint16", "int16"]);
    for (const sym of saved.symbols) assert.deepEqual(Object.keys(sym), MODBUS_SYMBOL_KEYS);
    assert.deepEqual(saved.connection, { baud: 9600, dataBits: 8, parity: "N", stopBits: 1, slaveId: 1, timeoutMs: 1000, retries: 1 });
    await screenshot("manager-symbols");
    await closeManager();

    // Make it the page's active preset, then rename it.
    await clickCss("[data-testid=preset-picker-modbus_rtu] button[role=combobox]");
    await s.click(await xpath("//*[@role='option' and normalize-space()='E2E 펌프']"));
    await until("the active preset", async () => (await pickerText("modbus_rtu")) === "E2E 펌프");
    await screenshot("picker");
    await openManager("modbus_rtu");
    await s.click(await xpath("//*[@role='tab' and normalize-space()='기본 정보']"));
    await typeInto(await s.find("[data-testid=preset-manager] input[aria-label='프리셋 이름']"), "E2E 펌프 2");
    await clickButton("저장");
    await waitNotice("저장되었습니다.");
    assert.ok(!existsSync(file1), "the old file is gone");
    assert.ok(existsSync(join(presetDir, "E2E_펌프_2.json")));

    await clickButton("복제");
    const dupField = await s.find("[data-testid=preset-name-prompt] input[aria-label='프리셋 이름']");
    assert.equal(await run(() => document.querySelector("[data-testid=preset-name-prompt] input").value), "E2E 펌프 2 사본");
    await s.request("POST", `/element/${dupField}/value`, { text: "\uE007" });
    await waitNotice("저장되었습니다.");
    const copy = join(presetDir, "E2E_펌프_2_사본.json");
    assert.deepEqual(JSON.parse(readFileSync(copy, "utf8")).symbols, saved.symbols);

    await clickButton("삭제");
    await waitNotice("삭제되었습니다.");
    assert.ok(!existsSync(copy));
    await closeManager();
    assert.equal(await pickerText("modbus_rtu"), "선택 안 함");
    assert.deepEqual(await run(() => window.__errors), []);
  });

  test("a preset from a hand-named file saves into one file, which keeps the edit", async () => {
    const handFile = join(presetDir, "cnet_a.json");
    writeFileSync(handFile, JSON.stringify({ presetName: "Cnet A", protocol: "ls_cnet", version: "hand", connection: { cpuType: "XGB" }, symbols: [] }, null, 2));
    await s.close();
    await openWindow();
    await openManager("ls_cnet");
    await s.click(await xpath("//*[@data-preset='Cnet A']"));
    await s.click(await xpath("//*[@role='tab' and normalize-space()='기본 정보']"));
    await typeInto(await s.find("[data-testid=preset-manager] input[aria-label='버전']"), "edited");
    await clickButton("저장");
    await waitNotice("저장되었습니다.");

    // Away and back: the list shows the edit, and the folder holds it once.
    const other = (await listed()).find((n) => n !== "Cnet A");
    await s.click(await xpath(`//*[@data-preset='${other}']`));
    await s.click(await xpath("//*[@data-preset='Cnet A']"));
    assert.equal(await run(() => document.querySelector("[data-testid=preset-manager] input[aria-label='버전']").value), "edited");
    const holders = readdirSync(presetDir).filter((f) => {
      try {
        return JSON.parse(readFileSync(join(presetDir, f), "utf8")).presetName === "Cnet A";
      } catch {
        return false;
      }
    });
    assert.deepEqual(holders, ["Cnet_A.json"]);
    assert.equal(JSON.parse(readFileSync(join(presetDir, "Cnet_A.json"), "utf8")).version, "edited");

    await clickButton("삭제");
    await waitNotice("삭제되었습니다.");
    assert.ok(!(await listed()).includes("Cnet A"), "no older copy comes back");
    await closeManager();
    assert.deepEqual(await run(() => window.__errors), []);
  });

  test("import and export a preset and a symbol CSV through the native dialogs", async () => {
    const inPreset = join(work, "in-preset.json");
    writeFileSync(
      inPreset,
      JSON.stringify({ presetName: "Imported PLC", vendorNote: "kept", protocol: "ls_cnet", connection: { cpuType: "XGI", stationNo: 3 }, symbols: [] }),
    );
    const inCsv = join(work, "in.csv");
    writeFileSync(inCsv, '\uFEFFWATCH,Name,dataType,device\r\nyes,Level,dword,%dw10\r\n,"a,b ""q""",bit,%mx1.2\r\n');

    await openManager("ls_cnet");
    await clickButton("가져오기");
    await chooseInDialog(inPreset);
    await waitNotice("'Imported PLC' 프리셋을 가져왔습니다.");
    const stored = JSON.parse(readFileSync(join(presetDir, "Imported_PLC.json"), "utf8"));
    assert.deepEqual(Object.keys(stored), ["presetName", "vendorNote", "protocol", "connection", "symbols"]);

    await s.click(await xpath("//*[@role='tab' and starts-with(normalize-space(), '심볼')]"));
    await clickButton("CSV 가져오기");
    await chooseInDialog(inCsv);
    await until("the CSV notice", async () =>
      (await run(() => document.querySelector("[data-testid=symbol-notice]")?.textContent)) === "심볼 2개를 불러왔습니다.",
    );
    // The import notice no longer tells the truth: the draft now differs from the file.
    assert.equal(await managerNotice(), "● 저장되지 않은 변경사항");
    // %DW10 is not an area of XGI: marked, kept.
    const invalid = await run(() =>
      [...document.querySelectorAll("[data-testid=symbol-editor] input[aria-label='디바이스']")].map((i) => [i.value, i.getAttribute("aria-invalid")]),
    );
    assert.deepEqual(invalid, [["%DW10", "true"], ["%MX1.2", null]]);
    await screenshot("manager-cnet-symbols");

    const outCsv = join(work, "out.csv");
    await clickButton("CSV 내보내기");
    await chooseInDialog(outCsv, { save: true });
    await until("the exported CSV", async () => existsSync(outCsv));
    const bytes = readFileSync(outCsv);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(
      bytes.subarray(3).toString("utf8"),
      'name,device,dataType,watch\r\nLevel,%DW10,dword,true\r\n"a,b ""q""",%MX1.2,bit,false\r\n',
    );

    const outPreset = join(work, "out-preset.json");
    await clickButton("내보내기");
    await chooseInDialog(outPreset, { save: true });
    await waitNotice("프리셋을 내보냈습니다.");
    const exported = readFileSync(outPreset, "utf8");
    const obj = JSON.parse(exported);
    assert.equal(exported, JSON.stringify(obj, null, 2));
    assert.equal(obj.vendorNote, "kept");
    assert.deepEqual(obj.symbols.map((x) => x.name), ["Level", 'a,b "q"']);
    await closeManager();
    assert.deepEqual(await run(() => window.__errors), []);
  });
});
