// The symbol editor with a small and a large symbol map in the real window:
// the time from a click on the symbols tab to the painted table, from one
// keystroke in a name cell to its paint, and (large map) from a scroll to
// its paint. The 50-row preset is the reference measured in the same run;
// the ratio says how much the 5,000-row map costs over it.
import { Driver } from "../../tests/e2e/webdriver.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const SIZES = (process.env.BENCH_SIZES ?? "50,5000").split(",").map(Number);
const OPENS = Number(process.env.BENCH_OPENS ?? 7);
const KEYS = Number(process.env.BENCH_KEYS ?? 40);
const SCROLLS = 20;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function presetOf(rows) {
  return {
    presetName: `Bench ${rows}`,
    manufacturer: "",
    description: "",
    version: "1.0",
    protocol: "modbus_rtu",
    addressBase: "plc",
    wordOrder: "big",
    connection: { baud: 9600, dataBits: 8, parity: "N", stopBits: 1, slaveId: 1, timeoutMs: 1000, retries: 1 },
    symbols: Array.from({ length: rows }, (_, i) => ({
      name: `TAG_${i}`,
      address: 40001 + i,
      functionCode: 3,
      dataType: i % 3 ? "uint16" : "float32",
      count: 1,
      scale: i % 5 ? 1 : 0.1,
      unit: i % 2 ? "" : "°C",
      watch: i % 7 === 0,
    })),
  };
}

// Runs in the page. Everything is timed there, so WebDriver's own round trips
// do not count; "to paint" ends in the task after the next frame's callbacks.
async function measure(name, opens, keys, scrolls) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = async (check) => {
    for (let i = 0; i < 2000 && !check(); i++) await new Promise((r) => requestAnimationFrame(r));
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const press = (el) => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
  const tab = (label) => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent.startsWith(label));
  const rowInput = () => document.querySelector("[data-testid=symbol-editor] tr[data-row='0'] input[aria-label='이름']");

  [...document.querySelectorAll("[data-preset]")].find((b) => b.getAttribute("data-preset") === name).click();
  await frame();
  const open = [];
  for (let i = 0; i < opens; i++) {
    press(tab("기본 정보"));
    await until(() => !rowInput());
    await frame();
    const t0 = performance.now();
    press(tab("심볼"));
    await until(() => !!rowInput());
    await frame();
    open.push(performance.now() - t0);
  }
  const rows = document.querySelectorAll("[data-testid=symbol-editor] tr[data-row]").length;
  // Any tab switch redraws the dialog's right column: the connection form is
  // the floor the symbols tab is compared with.
  const form = () => document.querySelector("[data-testid^=connection-form]");
  const openForm = [];
  for (let i = 0; i < opens; i++) {
    press(tab("기본 정보"));
    await until(() => !form() && !rowInput());
    await frame();
    const t0 = performance.now();
    press(tab("연결 설정"));
    await until(() => !!form());
    await frame();
    openForm.push(performance.now() - t0);
  }
  press(tab("심볼"));
  await until(() => !!rowInput());
  await frame();

  const input = rowInput();
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
  const keyScript = [];
  const keyPaint = [];
  for (let i = 0; i < keys; i++) {
    const t0 = performance.now();
    document.execCommand("insertText", false, i % 2 ? "y" : "x");
    keyScript.push(performance.now() - t0);
    await frame();
    keyPaint.push(performance.now() - t0);
  }
  const typed = rowInput().value;

  const scroll = [];
  const scroller = document.querySelector("[data-testid=symbol-scroller]");
  for (let i = 0; i < scrolls; i++) {
    const t0 = performance.now();
    scroller.scrollTop = ((i + 1) / (scrolls + 1)) * (scroller.scrollHeight - scroller.clientHeight);
    await frame();
    await frame();
    scroll.push(performance.now() - t0);
  }
  press(tab("기본 정보"));
  return {
    open: median(open),
    openForm: median(openForm),
    keyScript: median(keyScript),
    keyPaint: median(keyPaint),
    scroll: median(scroll),
    rows,
    typedLength: typed.length,
  };
}

// Asks the page until `check` holds; a page still loading may refuse scripts.
async function waitFor(s, check) {
  for (let i = 0; i < 400; i++) {
    try {
      if ((await s.run(check)).value) return;
    } catch {
      // not ready yet
    }
    await sleep(50);
  }
  throw new Error(`the page never got ready: ${check}`);
}

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  let s = await driver.newSession();
  const run = async (fn, ...args) => {
    const r = await s.run(fn, ...args);
    if (r.rejected) throw new Error(r.rejected);
    return r.value;
  };
  await waitFor(s, () => !!document.querySelector("[data-testid^=preset-picker] button"));
  for (const rows of SIZES) {
    await run((text) => window.__OSTRADA__.invoke("save_preset_file", { presetName: JSON.parse(text).presetName, content: text }), JSON.stringify(presetOf(rows), null, 2));
  }
  await s.close();
  // A fresh start lists the two presets.
  s = await driver.newSession();
  await s.request("POST", "/timeouts", { script: 120000 });
  await waitFor(s, () => !!document.querySelector("[data-testid^=preset-picker] button"));
  await run(() => [...document.querySelectorAll("[data-testid^=preset-picker] button")].find((b) => b.textContent.includes("관리")).click());
  await waitFor(s, `() => document.querySelectorAll("[data-preset]").length >= ${SIZES.length}`);

  const results = {};
  for (const rows of SIZES) results[rows] = await run(measure, `Bench ${rows}`, OPENS, KEYS, SCROLLS);
  await s.close();

  const [small, large] = SIZES.map((n) => results[n]);
  const line = (label, key) =>
    `${label.padEnd(28)} ${small[key].toFixed(1).padStart(7)} ms ${large[key].toFixed(1).padStart(9)} ms   ratio ${(large[key] / small[key]).toFixed(2)}`;
  console.log(`symbol editor, medians          50 rows   5,000 rows   (drawn rows: ${small.rows} / ${large.rows})`);
  console.log(line("open the connection tab", "openForm"));
  console.log(line("open the symbols tab", "open"));
  console.log(line("keystroke, script", "keyScript"));
  console.log(line("keystroke to paint", "keyPaint"));
  console.log(line("scroll to paint", "scroll"));
} finally {
  driver.stop();
}
