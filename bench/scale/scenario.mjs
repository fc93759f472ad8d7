// The Script Runner's validation of a 10,000-step scenario (some 240 KB) in
// the real window: the time from the text to the verdict on screen, read in
// the page's worker, against the reference, the yaml package used plainly
// (parse) on the same text in the same page and run, and the longest frame
// gap while the page waits for the verdict.
import { fileURLToPath } from "node:url";
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { startGapWatch, stopGapWatch } from "../../tests/e2e/symbol_list.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const TIMES = Number(process.env.BENCH_TIMES ?? 5);
const STEPS = Number(process.env.BENCH_STEPS ?? 10000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The reference reader as one script for the page, built from the package the page bundles.
const ui = fileURLToPath(new URL("../../ui/", import.meta.url));
process.chdir(ui);
const { build } = await import(`${ui}node_modules/vite/dist/node/index.js`);
const out = await build({
  configFile: false,
  logLevel: "silent",
  build: { write: false, minify: true, lib: { entry: `${ui}node_modules/yaml/browser/index.js`, name: "YAMLReference", formats: ["iife"], fileName: "ref" } },
});
const reference = (Array.isArray(out) ? out[0] : out).output[0].code;

// Some 22 bytes a step: log lines and waits in flow style.
const text = (variant) =>
  `name: 대량 ${variant}\nprotocol: modbus_rtu\nsteps:\n` +
  Array.from({ length: STEPS }, (_, i) => (i % 2 ? "  - {action: wait, ms: 1}\n" : "  - {action: log}\n")).join("");

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await driver.newSession();
  await s.request("POST", "/timeouts", { script: 240000 });
  const run = async (fn, ...args) => {
    const r = await s.run(fn, ...args);
    if (r.rejected) throw new Error(r.rejected);
    return r.value;
  };
  for (let i = 0; i < 400; i++) {
    try {
      if ((await s.run(() => !!document.querySelector('nav button[data-view="script"]'))).value) break;
    } catch {
      // still loading
    }
    await sleep(50);
  }
  await s.click(await s.find('nav button[data-view="script"]'));
  for (let i = 0; i < 400 && !(await s.run(() => !!document.querySelector("[data-testid=scenario-text]"))).value; i++) await sleep(50);

  const ours = [];
  const gaps = [];
  let by = null;
  for (let i = 0; i < TIMES; i++) {
    await run(startGapWatch);
    const r = await run(async (t) => {
      const area = document.querySelector("[data-testid=scenario-text]");
      const status = () => document.querySelector("[data-testid=scenario-status]");
      const before = status().textContent;
      const t0 = performance.now();
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, t);
      area.dispatchEvent(new Event("input", { bubbles: true }));
      // The verdict is the same for each text; it is in when the run button follows the text.
      for (let k = 0; k < 60000; k++) {
        await new Promise((r) => setTimeout(r, 2));
        const button = document.querySelector("[data-testid=run-scenario]");
        if (status().textContent !== before && !status().textContent.startsWith("✓")) break;
        if (status().textContent.startsWith("✓") && button && !button.disabled && (k > 0 || status().textContent !== before)) break;
      }
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return { ms: performance.now() - t0, status: status().textContent, by: status().getAttribute("data-checked-by") };
    }, text(i));
    if (!r.status.startsWith("✓")) throw new Error(`not accepted: ${r.status}`);
    ours.push(r.ms);
    gaps.push(await run(stopGapWatch));
    by = r.by;
    // Emptied between turns, so that each turn waits for its own verdict.
    await run(() => {
      const area = document.querySelector("[data-testid=scenario-text]");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(area, "");
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await sleep(200);
  }
  // The reference, the same texts in the same page: the script goes in through the driver.
  const refs = [];
  for (let i = 0; i < TIMES; i++) {
    const script = `${reference}\nconst t = arguments[0]; const t0 = performance.now(); const v = YAMLReference.parse(t); return [performance.now() - t0, v.steps.length];`;
    const r = await s.request("POST", "/execute/sync", { script, args: [text(i)] });
    refs.push(r[0]);
  }
  await s.close();
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const m = median(ours);
  const ref = median(refs);
  console.log(`scenario of ${STEPS.toLocaleString("en-US")} steps (${(text(0).length / 1024).toFixed(0)} KiB), medians of ${TIMES}`);
  console.log(`  text to verdict on screen (${by})  ${m.toFixed(0).padStart(6)} ms`);
  console.log(`  reference yaml.parse in the page   ${ref.toFixed(0).padStart(6)} ms`);
  console.log(`  ratio                               ${(m / ref).toFixed(2).padStart(6)}`);
  console.log(`  longest frame gap while waiting     ${Math.max(...gaps).toFixed(0).padStart(6)} ms (median ${median(gaps).toFixed(0)} ms)`);
} finally {
  driver.stop();
}
