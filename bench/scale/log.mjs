// The log at its bound in the real window: the page's memory per stored line
// at the bound (the web process's resident memory with the log full, less
// before it was filled, over the lines), and the first and newest lines
// reached in the scroll box, beside the engine's largest box.
import { Driver } from "../../tests/e2e/webdriver.mjs";
import * as page from "../../tests/e2e/page.mjs";
import { ENGINE_MAX_PX, rowHexOf } from "../../tests/e2e/bigLog.mjs";
import { logAtBound, setLogCap } from "../../tests/e2e/logBound.mjs";

const driver = await Driver.start({ binary: process.env.OSTRADA_BINARY, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await page.openWindow(driver);
  await s.request("POST", "/timeouts", { script: 120000 });
  const bound = await setLogCap(s, 999999999);
  console.log(`log-size setting after typing 999999999: ${bound}`);
  const r = await logAtBound(driver, s, bound);
  const newest = r.bottom.shown.at(-1);
  const first = r.top.shown[0];
  console.log(
    `log at its bound (${r.bottom.count} lines, filled in ${r.fillSeconds.toFixed(1)} s): web process ${r.beforeMiB.toFixed(0)} MiB before, ` +
      `${r.afterMiB.toFixed(0)} MiB after: ${r.bytesPerLine.toFixed(0)} bytes per stored line (target <= 250)`,
  );
  console.log(
    `scroll box ${r.bottom.scrollHeight} px of the engine's ${ENGINE_MAX_PX} px (${((r.bottom.scrollHeight / ENGINE_MAX_PX) * 100).toFixed(1)} %); ` +
      `newest line shown at the bottom: ${newest === rowHexOf(bound + 1) ? "yes" : `no (${newest})`}, ` +
      `first stored line shown at the top: ${first === rowHexOf(2) ? "yes" : `no (${first})`}`,
  );
} finally {
  driver.stop();
}
process.exit(0);
