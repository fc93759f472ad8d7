// Hostile names, unreadable files and long scenarios in the real window: a
// name of 10,000 characters and one with a right-to-left override, hand-edited
// files in the preset folder, and the Script Runner's large, oversized and
// aliased scenarios. The symbol lists' figures at 20 / 5,000 / 50,000 symbols
// are the benchmark's (scripts/bench-scale.sh).
import assert from "node:assert/strict";
import { closeSync, ftruncateSync, mkdirSync, openSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { click, clickText, showView, sleep, waitInPage } from "./page.mjs";
import { openLivePage, startDriver, stopAll, until } from "./setup.mjs";
import { bigPreset, startGapWatch, stopGapWatch } from "./symbol_list.mjs";

const shotDir = process.env.OSTRADA_SCREENSHOTS;

let driver;
let s;
let presetDir;

const trace = process.env.OSTRADA_TRACE ? (...a) => console.error(new Date().toISOString().slice(14, 23), ...a) : () => {};
const run = async (fn, ...args) => {
  trace("run", String(fn).slice(0, 60).replace(/\s+/g, " "));
  const r = await s.run(fn, ...args);
  if (r.rejected) throw new Error(r.rejected);
  return r.value;
};

async function screenshot(name) {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  await sleep(300);
  writeFileSync(join(shotDir, `${name}.png`), Buffer.from(await s.request("GET", "/screenshot"), "base64"));
}

async function openWindow() {
  trace("open window");
  s = await openLivePage(driver, "[data-testid^=preset-picker]");
  trace("window open");
  await s.request("POST", "/timeouts", { script: 240000 });
  await run(() => {
    window.__errors = [];
    addEventListener("error", (e) => window.__errors.push(String(e.message)));
    addEventListener("unhandledrejection", (e) => window.__errors.push(String(e.reason)));
  });
}

async function restart() {
  await s.close();
  await openWindow();
}

const savePreset = (preset) =>
  run((text) => window.__OSTRADA__.invoke("save_preset_file", { presetName: JSON.parse(text).presetName, content: text }), JSON.stringify(preset, null, 2));

// Chooses a preset on a page by real clicks; the longest frame gap meanwhile is the choice's stall.
async function choosePreset(protocol, name) {
  await run(startGapWatch);
  await click(s, `[data-testid="preset-picker-${protocol}"] [role="combobox"]`);
  await waitInPage(s, () => document.querySelectorAll('[role="option"]').length > 0, "the preset options");
  await clickText(s, '[role="option"]', name);
  await waitInPage(s, () => document.querySelectorAll('[role="option"]').length === 0, "the list to close");
  await sleep(400);
  return run(stopGapWatch);
}

before(async () => {
  driver = await startDriver();
  await openWindow();
  presetDir = await run(() => window.__OSTRADA__.invoke("get_preset_dir"));
});

after(() => stopAll({ session: s, driver }));

describe("hostile names", () => {
  test("a 10,000-character name and a right-to-left override stay in their cells, whole on hover", async () => {
    const long = "L".repeat(10000);
    const rlo = "\u202Eevil_name";
    const marks = "Z" + "\u0301\u0302\u0303\u0304\u0305".repeat(20);
    const preset = bigPreset("modbus_tcp", 3);
    preset.presetName = "Hostile";
    preset.symbols[0].name = long;
    preset.symbols[1].name = rlo;
    preset.symbols[2].name = marks;
    for (const sym of preset.symbols) sym.watch = true;
    await savePreset(preset);
    // A preset name of 10,000 characters is stored under a cut file name.
    const longPreset = { ...bigPreset("ls_cnet", 1), presetName: "P".repeat(10000) };
    const saved = await run((text) => window.__OSTRADA__.invoke("save_preset_file", { presetName: "P".repeat(10000), content: text }), JSON.stringify(longPreset));
    assert.equal(saved, join(presetDir, `${"P".repeat(200)}.json`));
    await restart();
    await showView(s, "modbus_tcp");
    await clickText(s, '[role="tab"]', "Client");
    await choosePreset("modbus_tcp", "Hostile");
    const watch = await run(() => {
      const scroller = document.querySelector("[data-testid=watch-scroller]");
      const names = [...document.querySelectorAll("[data-watch-row] td:first-child [title]")];
      return {
        overflow: scroller.scrollWidth - scroller.clientWidth,
        titles: names.map((n) => n.getAttribute("title").length),
        widths: names.map((n) => Math.round(n.getBoundingClientRect().width)),
        bidi: names.map((n) => getComputedStyle(n).unicodeBidi),
        clipped: names.map((n) => getComputedStyle(n).overflow),
      };
    });
    assert.ok(watch.overflow <= 1, `the Watch scrolls sideways by ${watch.overflow} px`);
    assert.deepEqual(watch.titles, [10000, rlo.length, marks.length]);
    assert.ok(watch.widths.every((w) => w <= 256), `name cells ${watch.widths}`);
    assert.deepEqual(watch.bidi, ["isolate", "isolate", "isolate"]);
    assert.deepEqual(watch.clipped, ["hidden", "hidden", "hidden"]);
    await click(s, "#modbus_tcp-req-symbol");
    const list = await run(() => {
      const box = document.querySelector("[data-testid=search-select-list]").getBoundingClientRect();
      const option = document.querySelector("[role=option][data-value^=LLLL] span");
      return { width: Math.round(box.width), window: innerWidth, bidi: getComputedStyle(option).unicodeBidi, title: option.parentElement.getAttribute("title").length };
    });
    assert.ok(list.width < 600, `the list is ${list.width} px wide`);
    assert.equal(list.bidi, "isolate");
    assert.equal(list.title, 10000);
    await screenshot("hostile-names-list");
    await run(() => document.querySelector("[data-testid=search-select-query]").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    assert.deepEqual(await run(() => window.__errors), []);
  });
});

describe("the preset folder", () => {
  test("unreadable files in the preset folder are listed with their reason and place", async () => {
    // A preset just under the bound, grown past it by an edit.
    writeFileSync(join(presetDir, "comment.json"), '{\n  // the pump\n  "presetName": "C", "protocol": "modbus_rtu"\n}\n');
    writeFileSync(join(presetDir, "comma.json"), '{\n  "presetName": "T",\n  "protocol": "modbus_rtu",\n}\n');
    writeFileSync(join(presetDir, "text.json"), "not json at all");
    const huge = openSync(join(presetDir, "huge.json"), "w");
    ftruncateSync(huge, 17 * 1024 * 1024);
    closeSync(huge);
    await restart();
    await showView(s, "modbus_rtu");
    await click(s, '[data-testid="preset-picker-modbus_rtu"] button:not([role=combobox])');
    await until("the manager", async () => (await run(() => !!document.querySelector("[data-testid=preset-manager]"))));
    const listed = await run(() =>
      [...document.querySelectorAll("[data-unreadable]")].map((e) => [e.getAttribute("data-unreadable"), e.querySelector("[data-reason]").textContent]),
    );
    assert.deepEqual(listed, [
      ["comma.json", "JSON 오류 (줄 3, 열 27): 닫는 괄호 앞에 쉼표가 있습니다"],
      ["comment.json", "JSON 오류 (줄 2, 열 3): 주석은 JSON에 쓸 수 없습니다"],
      ["huge.json", "읽기 실패: the file is larger than 16 MiB"],
      ["text.json", "JSON 오류 (줄 1, 열 1): 예상하지 못한 문자 'n'"],
    ]);

    await click(s, "[role=dialog] button[aria-label='닫기']");
    await until("the manager to close", async () => !(await run(() => !!document.querySelector("[data-testid=preset-manager]"))));
    assert.deepEqual(await run(() => window.__errors), []);
  });
});

describe("scenarios", () => {
  const head = "name: 대량\nprotocol: modbus_rtu\nsteps:\n";
  const steps = (n) => Array.from({ length: n }, (_, i) => (i % 2 ? "  - {action: wait, ms: 1}\n" : "  - {action: log}\n")).join("");

  async function enter(text) {
    await run(startGapWatch);
    const t = await run(async (text) => {
      const area = document.querySelector("[data-testid=scenario-text]");
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
      const t0 = performance.now();
      set.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
      const status = () => document.querySelector("[data-testid=scenario-status]");
      // Each text here has a verdict of its own: it is in once the status changes.
      const before = status().textContent;
      for (let i = 0; i < 12000 && status().textContent === before; i++) await new Promise((r) => setTimeout(r, 5));
      return { ms: performance.now() - t0, status: status().textContent, by: status().getAttribute("data-checked-by") };
    }, text);
    return { ...t, gap: await run(stopGapWatch) };
  }

  test("a 10,000-step scenario is read off the page's thread; the size bound and the alias guard say what they are", async () => {
    await showView(s, "script");
    const large = head + steps(10000);
    const r = await enter(large);
    assert.equal(r.status, "✓ 유효한 시나리오 · 10000개 단계");
    assert.equal(r.by, "worker");
    console.log(`scenario of 10,000 steps (${(large.length / 1024).toFixed(0)} KiB): verdict after ${r.ms.toFixed(0)} ms, longest frame gap ${r.gap.toFixed(0)} ms`);

    const over = head + steps(13000);
    const o = await enter(over);
    assert.match(o.status, /^시나리오가 너무 큽니다: [\d,]+바이트 \(최대 262,144바이트 = 256 KiB\)$/);

    let aliases = "name: 별칭\nprotocol: modbus_rtu\nx-step: &s {action: log, message: 반복}\nx-block: &b [*s, {action: wait, ms: 1}, *s, *s, *s]\n";
    aliases += `x-cycle: &c [${Array(4).fill("{action: loop, count: 2, steps: *b}").join(", ")}]\nsteps:\n`;
    for (let i = 0; i < 7; i++) aliases += `  - {action: loop, count: ${i + 1}, steps: *c}\n`;
    const a = await enter(aliases);
    assert.equal(a.status, `✓ 유효한 시나리오 · ${7 * 25}개 단계`);

    let bomb = "name: b\nprotocol: modbus_rtu\na0: &a0 [lol]\n";
    for (let i = 1; i <= 9; i++) bomb += `a${i}: &a${i} [${Array(10).fill(`*a${i - 1}`).join(", ")}]\n`;
    bomb += "steps: [{action: loop, count: 1, steps: *a9}]\n";
    const b = await enter(bomb);
    assert.equal(b.status, "YAML 별칭을 펼친 크기가 너무 큽니다 (최대 500,000개 노드)");
    assert.deepEqual(await run(() => window.__errors), []);
  });
});
