// The request panel's repeat timer and the Watch in the real window against
// the pymodbus server, each for ten seconds at 50 ms:
//   repeat  the Modbus TCP client page's repeat timer at 50 ms: requests sent
//           beside the ideal 200, and the most of its own requests in flight;
//   watch   20 watched symbols polled every 50 ms: requests in flight at most
//           (one), and the cycle rate beside what the device allows (a cycle
//           cannot be shorter than 20 round trips, nor than the interval);
//   both    the two together, with the page's animation-frame deltas beside
//           those of the same connected page with neither running.
// Requests are counted where the page hands them to the window shell, so
// the figures are the page's own, whatever the back end does with them.
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer, connect } from "node:net";
import { join } from "node:path";

import { Driver, freePort } from "../../tests/e2e/webdriver.mjs";
import { addStyle, choose, click, clickText, openWindow, showView, startProcess, type, waitInPage } from "../../tests/e2e/page.mjs";

const binary = process.env.OSTRADA_BINARY;
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const PERIOD = 50;
const SYMBOLS = 20;

const port = await freePort();
const peer = startProcess("/usr/bin/python3", [new URL("../../tests/peers/pymodbus_workbench_server.py", import.meta.url).pathname, String(port)], {
  timeoutMs: 300000,
});
await peer.waitLine(/^ready$/);

// A proxy in front of the peer that holds every answer for DELAY ms.
const DELAY = Number(process.env.BENCH_DELAY_MS ?? 70);
const proxy = createServer((client) => {
  const upstream = connect(port, "127.0.0.1");
  client.on("data", (b) => upstream.write(b));
  upstream.on("data", (b) => setTimeout(() => client.write(b), DELAY));
  const close = () => (client.destroy(), upstream.destroy());
  client.on("error", close).on("close", close);
  upstream.on("error", close).on("close", close);
});
await new Promise((r) => proxy.listen(0, "127.0.0.1", r));
const slowPort = proxy.address().port;

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const presets = join(driver.dataHome, "dev.ostrada.app", "presets");
  mkdirSync(presets, { recursive: true });
  const symbols = Array.from({ length: SYMBOLS }, (_, i) => ({
    name: `S${String(i).padStart(2, "0")}`, address: i, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "", watch: true,
  }));
  writeFileSync(
    join(presets, "bench.json"),
    JSON.stringify({ presetName: "Bench 20", protocol: "modbus_tcp", addressBase: "protocol", wordOrder: "big", connection: {}, symbols }),
  );
  let s = await openWindow(driver);
  // The Watch period is a setting; set it, then open the window again so that it is read at start-up.
  await s.run((ms) => {
    const st = JSON.parse(localStorage.getItem("ostrada-settings") ?? '{"state":{},"version":0}');
    st.state.watchIntervalMs = ms;
    localStorage.setItem("ostrada-settings", JSON.stringify(st));
  }, PERIOD);
  await s.close();
  s = await openWindow(driver);
  await s.request("POST", "/timeouts", { script: (SECONDS + 30) * 1000 });
  // BENCH_CSS: style rules put into the page, for trying out how a style weighs on the rates.
  if (process.env.BENCH_CSS)
    await addStyle(s, process.env.BENCH_CSS);

  // Every frame the session logs, at the back end's own time stamp (the page
  // receives the entries in batches, so its receipt times are not the
  // frames'); a panel's or the Watch's request is one "tx" and one "rx" (or
  // "error").
  await s.run(async () => {
    const m = (window.__benchLog = { tx: [], rx: [] });
    await window.__OSTRADA__.listen("comm-log", (e) => {
      if (e.payload.sessionId !== "modbus_tcp") return;
      if (e.payload.direction === "tx") m.tx.push(e.payload.timestampMs);
      else m.rx.push(e.payload.timestampMs);
    });
  });

  const connectTo = async (target) => {
    if ((await s.run(() => document.querySelector('[data-testid="connection-state"]').textContent)).value === "연결됨") {
      await clickText(s, "button", "연결 해제");
      await waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결 안됨", "disconnected");
    }
    await type(s, "#modbus_tcp-port", String(target));
    await clickText(s, "button", "연결");
    await waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결됨", "connected", 8000);
  };

  await showView(s, "modbus_tcp");
  await clickText(s, '[role="tab"]', "Client");
  await type(s, "#modbus_tcp-host", "127.0.0.1");
  await connectTo(port);
  await type(s, "#modbus_tcp-req-interval", String(PERIOD), { commit: true });

  // Runs for SECONDS, recording frame deltas and the frames sent; outstanding
  // counts the requests sent whose answer had not arrived, at each send.
  const measure = () =>
    s.run(async (seconds) => {
      const m = window.__benchLog;
      m.tx.length = 0;
      m.rx.length = 0;
      const deltas = [];
      let last = performance.now();
      let running = true;
      const frame = (t) => {
        deltas.push(t - last);
        last = t;
        if (running) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      // On the time stamps' clock.
      const t0 = performance.timeOrigin + performance.now();
      await new Promise((r) => setTimeout(r, seconds * 1000));
      running = false;
      await new Promise((r) => setTimeout(r, 300));
      const tx = m.tx.filter((t) => t - t0 < seconds * 1000);
      // Each request with the first answer after it, and the gap from that answer to the next request.
      const rtt = [];
      const gaps = [];
      let j = 0;
      for (let i = 0; i < tx.length; i++) {
        while (j < m.rx.length && m.rx[j] < tx[i]) j++;
        if (j >= m.rx.length) break;
        rtt.push(m.rx[j] - tx[i]);
        if (i + 1 < tx.length) gaps.push(tx[i + 1] - m.rx[j]);
      }
      return { requests: tx.length, rtt, minGap: Math.min(...gaps), meanGap: gaps.reduce((a, b) => a + b, 0) / Math.max(1, gaps.length), deltas: deltas.slice(1) };
    }, SECONDS).then((r) => r.value);

  const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
  const mean = (xs) => xs.reduce((a, b) => a + b, 0) / Math.max(1, xs.length);
  const frames = (r) => `${r.deltas.length} frames, mean ${mean(r.deltas).toFixed(1)} ms, p95 ${pct(r.deltas, 95).toFixed(1)} ms`;

  const idle = await measure();

  await click(s, "#modbus_tcp-req-repeat");
  const repeat = await measure();
  // The same against a device slower than the period: a tick that finds the
  // previous request unanswered is skipped, so the rate falls to one request
  // per whole number of periods; a panel that sent beside its own request
  // would keep the device busy and reach one per round trip.
  await connectTo(slowPort);
  const slow = await measure();
  await click(s, "#modbus_tcp-req-repeat");
  await connectTo(port);
  await new Promise((r) => setTimeout(r, 500));

  await choose(s, '[data-testid="preset-picker-modbus_tcp"] [role="combobox"]', "Bench 20");
  const watch = await measure();
  await connectTo(slowPort);
  const watchSlow = await measure();
  await connectTo(port);

  await click(s, "#modbus_tcp-req-repeat");
  const both = await measure();
  await click(s, "#modbus_tcp-req-repeat");

  const ideal = (SECONDS * 1000) / PERIOD;
  const ms = (x) => `${x.toFixed(2)} ms`;
  console.log(
    `repeat timer at ${PERIOD} ms: ${repeat.requests} requests in ${SECONDS} s (ideal ${ideal}, ratio ${(repeat.requests / ideal).toFixed(3)}); ` +
      `mean round trip ${ms(mean(repeat.rtt))}; answer-to-next-request gap shortest ${ms(repeat.minGap)}, mean ${ms(repeat.meanGap)}`,
  );
  const slowRtt = mean(slow.rtt);
  console.log(
    `repeat timer at ${PERIOD} ms, device answering after ${DELAY} ms: ${(slow.requests / SECONDS).toFixed(2)} requests/s ` +
      `(one per whole number of periods: ${(1000 / (Math.ceil(slowRtt / PERIOD) * PERIOD)).toFixed(2)}/s; ` +
      `two at once would reach ${(1000 / slowRtt).toFixed(2)}/s); shortest gap ${ms(slow.minGap)}`,
  );
  const cycleLine = (r, label) => {
    const rtt = mean(r.rtt);
    const deviceCycle = Math.max(PERIOD, SYMBOLS * rtt);
    // A cycle that overruns its period waits for the next tick.
    const tickCycle = Math.ceil(deviceCycle / PERIOD) * PERIOD;
    return (
      `Watch, ${SYMBOLS} symbols at ${PERIOD} ms${label}: ${(r.requests / SYMBOLS / SECONDS).toFixed(2)} cycles/s ` +
      `(ideal ${(1000 / PERIOD).toFixed(2)}; the device allows ${(1000 / deviceCycle).toFixed(2)} with ${SYMBOLS} x ${ms(rtt)} round trips, ` +
      `${(1000 / tickCycle).toFixed(2)} on the ${PERIOD} ms ticks; ratio to the device's ${(r.requests / SYMBOLS / SECONDS / (1000 / deviceCycle)).toFixed(3)}); ` +
      `answer-to-next-request gap mean ${ms(r.meanGap)}`
    );
  };
  console.log(cycleLine(watch, ""));
  console.log(cycleLine(watchSlow, `, device answering after ${DELAY} ms`));
  console.log(`both running: ${(both.requests / SECONDS).toFixed(1)} requests/s`);
  console.log(`frames, connected page, nothing running: ${frames(idle)}`);
  console.log(`frames, repeat timer and Watch running:  ${frames(both)} (p95 ratio ${(pct(both.deltas, 95) / pct(idle.deltas, 95)).toFixed(2)})`);
  await clickText(s, "button", "연결 해제");
  await s.close();
} finally {
  driver.stop();
  peer.stop();
  proxy.close();
}
