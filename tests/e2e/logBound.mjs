// The log at its bound in the real window: the Settings page's cap set to
// the most it takes, the Modbus TCP page's log filled to it, and what that
// costs the web process per stored line, beside the page as it was before.
import * as page from "./page.mjs";
import { fillLog, logAt } from "./bigLog.mjs";
import { appProcesses, rssKiB } from "./procs.mjs";

/** The field's value once the operator typed far more than the bound. */
export async function setLogCap(s, typed) {
  await page.click(s, 'nav button[data-view="settings"]');
  const field = '[aria-label="세션당 최대 로그 라인"]';
  await page.waitInPage(s, new Function(`return () => !!document.querySelector('${field}')`)(), "the Settings page", 10000);
  // Typed as an operator would, then committed with Enter.
  const el = await s.find(field);
  await s.request("POST", `/element/${el}/value`, { text: "\uE010" + "\uE003".repeat(24) + String(typed) + "\uE007" });
  await page.sleep(300);
  return Number((await s.run((c) => document.querySelector(c).value, field)).value);
}

// Resident memory once the engine has had time to collect what it let go.
async function settledRss(pid) {
  let last = rssKiB(pid);
  for (let i = 0; i < 10; i++) {
    await page.sleep(1000);
    const now = rssKiB(pid);
    if (Math.abs(now - last) < 1024) return now;
    last = now;
  }
  return last;
}

export async function logAtBound(driver, s, bound) {
  await page.showView(s, "modbus_tcp");
  await page.clickText(s, '[role="tab"]', "Server 시뮬레이터");
  const { web } = appProcesses(driver);
  const before = await settledRss(web);
  const started = performance.now();
  await fillLog(s, "modbus_tcp", bound + 2, { cap: bound });
  const fillSeconds = (performance.now() - started) / 1000;
  const bottom = await logAt(s, "bottom");
  const top = await logAt(s, "top");
  const after = await settledRss(web);
  return { bytesPerLine: ((after - before) * 1024) / bound, beforeMiB: before / 1024, afterMiB: after / 1024, fillSeconds, bottom, top };
}
