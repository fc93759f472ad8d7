// What a key costs in the connection fields, in the real window: 26 keys
// typed through WebDriver (real key events, handled by the page one after
// the other) into the serial port field of the Modbus RTU page, and into the
// host field of the Modbus TCP page, a plain input, as the reference. Rounds
// alternate between the two, so that the machine's load weighs on both
// alike; the medians and their ratio are printed.
import { Driver } from "../../tests/e2e/webdriver.mjs";
import { openWindow, showView } from "../../tests/e2e/page.mjs";

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const TEXT = "/tmp/ostrada-bench-abcdefg"; // 26 keys
const binary = process.env.OSTRADA_BINARY;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const driver = await Driver.start({ binary, driver: process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver" });
try {
  const s = await openWindow(driver);
  await s.request("POST", "/window/rect", { width: 1440, height: 900 });
  const fields = [
    { name: "serial port field", view: "modbus_rtu", css: "#modbus_rtu-port" },
    { name: "plain input (host)", view: "modbus_tcp", css: "#modbus_tcp-host" },
  ];
  const times = new Map(fields.map((f) => [f.name, []]));
  for (let round = 0; round < ROUNDS; round++)
    for (const f of fields) {
      await showView(s, f.view);
      const el = await s.find(f.css);
      await s.request("POST", `/element/${el}/clear`, {});
      const t0 = performance.now();
      await s.request("POST", `/element/${el}/value`, { text: TEXT });
      // Typed whole once the page has taken every key.
      for (;;) {
        const v = (await s.run((c) => document.querySelector(c).value, f.css)).value;
        if (v === TEXT) break;
        await new Promise((r) => setTimeout(r, 5));
      }
      times.get(f.name).push((performance.now() - t0) / TEXT.length);
    }
  const [port, plain] = fields.map((f) => median(times.get(f.name)));
  for (const f of fields) console.log(`${f.name.padEnd(20)} ${median(times.get(f.name)).toFixed(2)} ms a key (median of ${ROUNDS} rounds of ${TEXT.length} keys)`);
  console.log(`ratio port field / plain input: ${(port / plain).toFixed(2)}`);
  await s.close();
} finally {
  driver.stop();
}
