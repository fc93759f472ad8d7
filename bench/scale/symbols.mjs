// The request panel's symbol list at 20, 5,000 and 50,000 symbols in the real
// window, on the Modbus TCP and the LS Cnet page: the time to open it, to
// narrow it by a typed name and to pick, each as a ratio to 20 symbols in the
// same run, the longest frame gap meanwhile, and the stall of choosing the
// preset on the page (its Watch shows every seventh symbol).
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { bigPreset, measureSymbolList, startGapWatch, stopGapWatch } from "../../tests/e2e/symbol_list.mjs";

const binary = process.env.OSTRADA_BINARY;
if (!binary) throw new Error("OSTRADA_BINARY is not set");
const SIZES = (process.env.BENCH_SIZES ?? "20,5000,50000").split(",").map(Number);
const TIMES = Number(process.env.BENCH_TIMES ?? 9);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  let s = await driver.newSession();
  const run = async (fn, ...args) => {
    const r = await s.run(fn, ...args);
    if (r.rejected) throw new Error(r.rejected);
    return r.value;
  };
  const waitFor = async (check) => {
    for (let i = 0; i < 600; i++) {
      try {
        if ((await s.run(check)).value) return;
      } catch {
        // still loading
      }
      await sleep(50);
    }
    throw new Error(`the page never got ready: ${check}`);
  };
  const clickCss = async (css) => s.click(await s.find(css));
  const clickXpath = async (xp) => s.click(Object.values(await s.request("POST", "/element", { using: "xpath", value: xp }))[0]);

  await waitFor(() => !!document.querySelector("[data-testid^=preset-picker] button"));
  for (const protocol of ["modbus_tcp", "ls_cnet"])
    for (const n of SIZES)
      await run((text) => window.__OSTRADA__.invoke("save_preset_file", { presetName: JSON.parse(text).presetName, content: text }), JSON.stringify(bigPreset(protocol, n), null, 2));
  await s.close();
  s = await driver.newSession();
  await s.request("POST", "/timeouts", { script: 240000 });
  await waitFor(() => !!document.querySelector("[data-testid^=preset-picker] button"));

  const figures = {};
  for (const [protocol, mode] of [["modbus_tcp", "Client"], ["ls_cnet", "Master"]]) {
    await clickCss(`nav button[data-view="${protocol}"]`);
    await waitFor(new Function(`return () => !!document.querySelector('[data-testid="preset-picker-${protocol}"] [role=combobox]')`)());
    await clickXpath(`//*[@role='tab' and normalize-space()='${mode}']`);
    for (const n of SIZES) {
      await run(startGapWatch);
      await clickCss(`[data-testid="preset-picker-${protocol}"] [role="combobox"]`);
      await sleep(300);
      await clickXpath(`//*[@role='option' and normalize-space()='Scale ${protocol} ${n}']`);
      await sleep(500);
      const stall = await run(stopGapWatch);
      // One turn a call, so that no call outlasts the driver's time limit.
      const turns = [];
      for (let i = 0; i < TIMES; i++) turns.push(await run(measureSymbolList, protocol, `TAG_${n - 1}`, 1, i));
      const median = (k) => turns.map((x) => x[k]).sort((a, b) => a - b)[Math.floor(TIMES / 2)];
      figures[`${protocol} ${n}`] = { open: median("open"), search: median("search"), pick: median("pick"), gap: Math.max(...turns.map((x) => x.gap)), stall };
    }
  }
  await s.close();

  console.log(`symbol lists, medians of ${TIMES}            open ms   ×20   search ms   ×20   pick ms   ×20   frame gap ms   choose-preset stall ms`);
  for (const protocol of ["modbus_tcp", "ls_cnet"]) {
    const ref = figures[`${protocol} ${SIZES[0]}`];
    for (const n of SIZES) {
      const f = figures[`${protocol} ${n}`];
      const col = (k) => `${f[k].toFixed(1).padStart(9)} ${(f[k] / ref[k]).toFixed(2).padStart(5)}`;
      console.log(`${`${protocol} ${n.toLocaleString("en-US")}`.padEnd(36)}${col("open")}  ${col("search")}${col("pick")} ${f.gap.toFixed(0).padStart(13)} ${f.stall.toFixed(0).padStart(23)}`);
    }
  }
} finally {
  driver.stop();
}
