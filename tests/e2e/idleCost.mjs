// What a connected idle session costs: the Modbus TCP page with its server
// listening and no client (its status dots pulse), then the same session with
// the Script Runner page shown, each measured over `seconds` in the same run.
import { freePort } from "./webdriver.mjs";
import * as page from "./page.mjs";
import { appProcesses, measure } from "./procs.mjs";

export async function idleCosts(driver, s, seconds) {
  const port = await freePort();
  await page.showView(s, "modbus_tcp");
  await page.clickText(s, '[role="tab"]', "Server 시뮬레이터");
  await page.type(s, "#modbus_tcp-bind-host", "127.0.0.1");
  await page.type(s, "#modbus_tcp-server-port", String(port));
  await page.clickText(s, "button", "연결");
  await page.waitInPage(s, () => document.querySelector('[data-testid="connection-state"]').textContent === "수신 대기 중", "listening", 8000);
  const pids = appProcesses(driver);
  // Out of the page's way: the pointer would hover a button and its tooltip.
  await s.run(() => document.activeElement?.blur());
  await page.sleep(3000);
  // The pulse stays: the rings' looks over one period.
  const looks = await s.run(async () => {
    const seen = new Set();
    for (let t = 0; t < 2000; t += 50) {
      for (const ring of document.querySelectorAll(".status-dot-ring")) seen.add(`${ring.style.clipPath} ${ring.style.opacity}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    return { rings: document.querySelectorAll(".status-dot-ring").length, looks: seen.size };
  });
  const shown = await measure(pids, seconds * 1000);
  await page.showView(s, "script");
  await page.sleep(3000);
  const other = await measure(pids, seconds * 1000);
  return { shown, other, pulse: looks.value };
}

export const describeCost = (r) =>
  `program ${r.program.cpu.toFixed(2)} % CPU, ${r.program.wakeups.toFixed(1)} wakeups/s; ` +
  `web process ${r.web.cpu.toFixed(2)} % CPU, ${r.web.wakeups.toFixed(1)} wakeups/s`;
