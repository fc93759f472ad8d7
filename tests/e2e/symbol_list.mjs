// The symbol lists of a page in the real window, measured in the page: the
// time from a click on the request panel's "심볼" to the painted list, from a
// click on an option to the painted choice, and the longest the page's
// thread went without a frame meanwhile. Shared by the window test and the
// benchmark, which compare each size with 20 symbols in the same run.

/** A preset of `count` symbols for `protocol`, every seventh one watched. */
export function bigPreset(protocol, count) {
  const modbus = protocol !== "ls_cnet";
  return {
    presetName: `Scale ${protocol} ${count}`,
    manufacturer: "",
    description: "",
    version: "1.0",
    protocol,
    ...(modbus ? { addressBase: "plc", wordOrder: "big" } : {}),
    connection: modbus ? { host: "127.0.0.1", port: 502, unitId: 1, timeoutMs: 1000 } : { cpuType: "XGB", stationNo: 0 },
    symbols: Array.from({ length: count }, (_, i) =>
      modbus
        ? { name: `TAG_${i}`, address: 40001 + (i % 60000), functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: i % 7 === 0 }
        : { name: `TAG_${i}`, device: `%MW${i % 60000}`, dataType: "word", watch: i % 7 === 0 },
    ),
  };
}

/**
 * Runs in the page (WebDriver's async script): opens the symbol list of the
 * page `prefix` and picks the option `pick` (found by typing it; every other
 * turn the one numbered one lower), `times` times; gives the medians and the
 * longest frame gap seen.
 */
export async function measureSymbolList(prefix, pick, times, firstTurn = 0) {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  let gap = 0;
  let last = performance.now();
  let watching = true;
  const watch = () => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
    if (watching) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);
  const trigger = document.getElementById(`${prefix}-req-symbol`);
  const open = [];
  const choose = [];
  const search = [];
  let options = 0;
  for (let i = 0; i < times; i++) {
    await frame();
    let t0 = performance.now();
    trigger.click();
    await frame();
    open.push(performance.now() - t0);
    options = Math.max(options, document.querySelectorAll("[role=option]").length);
    const query = document.querySelector("[data-testid=search-select-query]");
    t0 = performance.now();
    // Two names in turn, so that each pick changes the choice.
    const target = (firstTurn + i) % 2 ? pick.replace(/\d+$/, (d) => String(Number(d) - 1)) : pick;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(query, target);
    query.dispatchEvent(new Event("input", { bubbles: true }));
    await frame();
    search.push(performance.now() - t0);
    const option = [...document.querySelectorAll("[role=option]")].find((o) => o.getAttribute("data-value") === target);
    t0 = performance.now();
    option.click();
    await frame();
    choose.push(performance.now() - t0);
    if (trigger.textContent !== target) throw new Error(`picked ${trigger.textContent}, not ${target}`);
  }
  watching = false;
  return { open: median(open), search: median(search), pick: median(choose), gap, options };
}

/** Runs in the page: a frame-gap watch started now, read by `stopGapWatch`. */
export function startGapWatch() {
  const w = { gap: 0, last: performance.now(), on: true };
  const tick = () => {
    const now = performance.now();
    w.gap = Math.max(w.gap, now - w.last);
    w.last = now;
    if (w.on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__gapWatch = w;
}
export function stopGapWatch() {
  const w = window.__gapWatch;
  w.on = false;
  return w.gap;
}
