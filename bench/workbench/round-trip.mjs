// One modbus_request after the other from the page, against the pymodbus
// server: the round trip the page sees, on the Modbus TCP page (its log and
// statistics drawing every request's two entries), on the same page with
// those hidden, and on the Script Runner page (no log drawn). For the slowest
// requests, where the time went: from the page's call to the back end's send
// ("req"), the device ("dev"), and from the back end's receipt to the page's
// answer ("reply"), from the comm-log events' own time stamps.
import { Driver, freePort } from "../../tests/e2e/webdriver.mjs";
import { clickText, openWindow, showView, startProcess, type, waitInPage } from "../../tests/e2e/page.mjs";

const REQUESTS = 400;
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
  await showView(s, "modbus_tcp");
  await clickText(s, '[role="tab"]', "Client");
  await type(s, "#modbus_tcp-host", "127.0.0.1");
  await type(s, "#modbus_tcp-port", String(port));
  await clickText(s, "button", "연결");
  await waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "연결됨", "connected", 8000);
  await s.run(async () => {
    window.__events = [];
    await window.__OSTRADA__.listen("comm-log", (e) => {
      if (e.payload.sessionId === "modbus_tcp") window.__events.push([e.payload.direction, e.payload.timestampMs]);
    });
  });

  const run = (label) =>
    s
      .run(async (n, label) => {
        const now = () => performance.timeOrigin + performance.now();
        window.__events.length = 0;
        const calls = [];
        for (let i = 0; i < n; i++) {
          const at = now();
          await window.__OSTRADA__.invoke("modbus_request", {
            sessionId: "modbus_tcp",
            request: { unitId: 1, function: 3, address: 0, quantity: 1 },
          });
          calls.push([at, now()]);
        }
        await new Promise((r) => setTimeout(r, 200));
        const tx = window.__events.filter((e) => e[0] === "tx");
        const rx = window.__events.filter((e) => e[0] !== "tx");
        const ms = calls.map(([a, b]) => b - a);
        const slowest = ms
          .map((v, i) => [v, i])
          .sort((a, b) => b[0] - a[0])
          .slice(0, 3)
          .filter(([, i]) => tx[i] && rx[i])
          .map(([v, i]) => `${v.toFixed(0)} = req ${(tx[i][1] - calls[i][0]).toFixed(0)} + dev ${(rx[i][1] - tx[i][1]).toFixed(0)} + reply ${(calls[i][1] - rx[i][1]).toFixed(0)}`);
        const sorted = [...ms].sort((a, b) => a - b);
        const at = (p) => sorted[Math.min(n - 1, Math.floor(p * n))].toFixed(1);
        const mean = (ms.reduce((a, b) => a + b, 0) / n).toFixed(2);
        window.__means = { ...window.__means, [label]: Number(mean) };
        return `mean ${mean} ms, p50 ${at(0.5)}, p90 ${at(0.9)}, p99 ${at(0.99)}; slowest (ms): ${slowest.join(", ")}`;
      }, REQUESTS, label)
      .then((r) => console.log(`${label}: ${r.value}`));

  await run("round trip, Modbus TCP page        ");
  await s.run(() =>
    document.head.append(
      Object.assign(document.createElement("style"), {
        id: "hidden",
        textContent: "[data-testid=log-rows],[data-testid=log-count]{display:none} .panel:has([data-testid=stats-counts]){display:none} .status-dot-ring{display:none}",
      }),
    ),
  );
  await run("round trip, log and statistics hidden");
  await s.run(() => document.getElementById("hidden").remove());
  await showView(s, "script");
  await run("round trip, Script Runner page     ");
  const means = (await s.run(() => window.__means)).value;
  const [tcp, , quiet] = Object.values(means);
  console.log(`ratio Modbus TCP page / Script Runner page (mean): ${(tcp / quiet).toFixed(2)} (target <= 1.2)`);
} finally {
  driver.stop();
  peer.stop?.();
}
process.exit(0);
