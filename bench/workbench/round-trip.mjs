// One request after the other from the page, against the pymodbus server: the
// round trip the page sees, from the request panel of the Modbus TCP page (the
// send button pressed, to the answer shown in the result box, with the log
// and statistics drawing every request's two entries), the same with those
// hidden, and from the Script Runner page (the request sent through the
// bridge, to its answer handled; no log drawn). The bridge's own round trip on
// the Modbus TCP page is the same request as the Script Runner page's, and
// their ratio is the like-for-like one; the send's ratio to it also counts
// the panel's handling and drawing of the answer. Every request reads the
// server's counting register, so that each answer shows as a change. For the
// slowest requests, where the time went: from the press or call to the back
// end's send ("req"), the device ("dev"), and from the back end's receipt to
// the answer shown or handled ("reply"), from the comm-log events' own time
// stamps.
// BENCH_CSS: style rules put into the page, for trying out how a style weighs on the round trip.
import { Driver, freePort } from "../../tests/e2e/webdriver.mjs";
import { addStyle, clickText, openWindow, removeStyle, showView, startProcess, type, waitInPage } from "../../tests/e2e/page.mjs";

const REQUESTS = Number(process.env.BENCH_REQUESTS ?? 400);
const COUNTER = 99;
const port = await freePort();
const peer = startProcess(
  "/usr/bin/python3",
  [new URL("../../tests/peers/pymodbus_workbench_server.py", import.meta.url).pathname, String(port)],
  { timeoutMs: 300000 },
);
await peer.waitLine(/^ready$/);
const driver = await Driver.start({ binary: process.env.OSTRADA_BINARY, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await openWindow(driver);
  await s.request("POST", "/timeouts", { script: 60000 });
  if (process.env.BENCH_CSS)
    await addStyle(s, process.env.BENCH_CSS);
  await showView(s, "modbus_tcp");
  await clickText(s, '[role="tab"]', "Client");
  await type(s, "#modbus_tcp-host", "127.0.0.1");
  await type(s, "#modbus_tcp-port", String(port));
  await clickText(s, "button", "연결");
  await waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결됨", "connected", 8000);
  await type(s, "#modbus_tcp-req-address", String(COUNTER));
  await s.run(async (counter) => {
    window.__events = [];
    await window.__OSTRADA__.listen("comm-log", (e) => {
      if (e.payload.sessionId === "modbus_tcp") window.__events.push([e.payload.direction, e.payload.timestampMs]);
    });
    const now = () => performance.timeOrigin + performance.now();
    // Each way of sending resolves once its answer is shown or handled.
    window.__senders = {
      // The send button pressed; resolved when the result box reads another answer.
      press: () => {
        const panel = document.querySelector('[data-testid="request-send"]').closest(".panel") ?? document.body;
        const before = document.querySelector('[data-testid="request-result"]')?.textContent ?? null;
        return new Promise((resolve, reject) => {
          const seen = new MutationObserver(() => {
            const box = document.querySelector('[data-testid="request-result"]');
            if (!box || box.textContent === before) return;
            seen.disconnect();
            if (box.dataset.tone === "ok") resolve();
            else reject(new Error(box.textContent));
          });
          seen.observe(panel, { subtree: true, childList: true, characterData: true, attributes: true });
          document.querySelector('[data-testid="request-send"]').click();
        });
      },
      // The bridge's call; resolved with its answer.
      invoke: () =>
        window.__OSTRADA__.invoke("modbus_request", {
          sessionId: "modbus_tcp",
          request: { unitId: 1, function: 3, address: counter, quantity: 1 },
        }),
    };
    window.__now = now;
  }, COUNTER);

  // The requests go in rounds of at most CHUNK per script, each script
  // bounded by the driver's time-out: a slow page still gets its full count.
  const CHUNK = 50;
  const run = async (label, how) => {
    const begun = await s.run(async (how) => {
      await window.__senders[how]();
      await new Promise((r) => setTimeout(r, 200));
      window.__events.length = 0;
      window.__calls = [];
    }, how);
    if (begun.rejected) throw new Error(`${label}: ${begun.rejected}`);
    for (let done = 0; done < REQUESTS; done += CHUNK) {
      const r = await s.run(async (n, how) => {
        const now = window.__now;
        const send = window.__senders[how];
        for (let i = 0; i < n; i++) {
          const at = now();
          await send();
          window.__calls.push([at, now()]);
        }
      }, Math.min(CHUNK, REQUESTS - done), how);
      if (r.rejected) throw new Error(`${label}: ${r.rejected}`);
    }
    const r = await s.run(async (label) => {
      await new Promise((r) => setTimeout(r, 200));
      const calls = window.__calls;
      const n = calls.length;
      const tx = window.__events.filter((e) => e[0] === "tx");
      const rx = window.__events.filter((e) => e[0] !== "tx");
      const ms = calls.map(([a, b]) => b - a);
      const slowest = ms
        .map((v, i) => [v, i])
        .sort((a, b) => b[0] - a[0])
        .slice(0, 3)
        .filter(([, i]) => tx[i] && rx[i])
        .map(([v, i]) => `${v.toFixed(0)} = req ${(tx[i][1] - calls[i][0]).toFixed(0)} + dev ${(rx[i][1] - tx[i][1]).toFixed(0)} + reply ${(calls[i][1] - rx[i][1]).toFixed(0)}`);
      const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1] ?? NaN;
      const parts = calls.map(([a, b], i) => (tx[i] && rx[i] ? [tx[i][1] - a, rx[i][1] - tx[i][1], b - rx[i][1]] : null)).filter(Boolean);
      const split = ["req", "dev", "reply"].map((name, k) => `${name} ${median(parts.map((p) => p[k])).toFixed(0)}`).join(" + ");
      const sorted = [...ms].sort((a, b) => a - b);
      const at = (p) => sorted[Math.min(n - 1, Math.floor(p * n))];
      const mean = ms.reduce((a, b) => a + b, 0) / n;
      window.__figures = { ...window.__figures, [label]: { mean, p50: at(0.5) } };
      return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5).toFixed(1)}, p90 ${at(0.9).toFixed(1)}, p99 ${at(0.99).toFixed(1)}; median parts (ms): ${split}; slowest (ms): ${slowest.join(", ")}`;
    }, label);
    if (r.rejected) throw new Error(`${label}: ${r.rejected}`);
    console.log(`${label}: ${r.value}`);
  };

  const tcp = "round trip, Modbus TCP page, send to answer shown ";
  await run(tcp, "press");
  const tcpBridge = "round trip, Modbus TCP page, bridge            ";
  await run(tcpBridge, "invoke");
  await addStyle(
    s,
    "[data-testid=log-rows],[data-testid=log-count]{display:none} .panel:has([data-testid=stats-counts]){display:none} .status-dot-ring{display:none}",
    "hidden",
  );
  await run("round trip, log and statistics hidden, send      ", "press");
  await removeStyle(s, "hidden");
  await showView(s, "script");
  const quiet = "round trip, Script Runner page, bridge           ";
  await run(quiet, "invoke");
  const figures = (await s.run(() => window.__figures)).value;
  const ratio = (of, k) => (figures[of][k] / figures[quiet][k]).toFixed(2);
  console.log(`ratio Modbus TCP page / Script Runner page, the same bridge request: mean ${ratio(tcpBridge, "mean")} (target <= 1.2), p50 ${ratio(tcpBridge, "p50")}`);
  console.log(`ratio Modbus TCP page send to answer shown / Script Runner page's request: mean ${ratio(tcp, "mean")}, p50 ${ratio(tcp, "p50")}`);
} finally {
  driver.stop();
  peer.stop?.();
}
process.exit(0);
