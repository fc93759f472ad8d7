// A connected idle session in the real window: CPU and wakeups a second of the
// program and of its web process while the Modbus TCP page shows its server
// listening with no client (its status dots pulse), against the same session
// with another page shown, measured in the same run.
import { Driver } from "../../tests/e2e/webdriver.mjs";
import * as page from "../../tests/e2e/page.mjs";
import { describeCost, idleCosts } from "../../tests/e2e/idleCost.mjs";

const SECONDS = Number(process.env.BENCH_IDLE_SECONDS ?? 60);
const driver = await Driver.start({ binary: process.env.OSTRADA_BINARY, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await page.openWindow(driver);
  // BENCH_CSS: style rules put into the page, for trying out what a style costs an idle window.
  if (process.env.BENCH_CSS) await page.addStyle(s, process.env.BENCH_CSS);
  const { shown, other } = await idleCosts(driver, s, SECONDS);
  console.log(`idle, server listening, Modbus TCP page shown (${SECONDS} s): ${describeCost(shown)}`);
  console.log(`idle, server listening, Script Runner page shown (${SECONDS} s, the reference): ${describeCost(other)}`);
  for (const p of ["program", "web"])
    console.log(
      `${p}: shown - reference = ${(shown[p].cpu - other[p].cpu).toFixed(2)} % CPU, ` +
        `${(shown[p].wakeups - other[p].wakeups).toFixed(1)} wakeups/s (target: each <= 1 % and <= 25/s)`,
    );
} finally {
  driver.stop();
}
process.exit(0);
