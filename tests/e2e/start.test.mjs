// The window at start and the page's origin: the first view's skeleton drawn
// from the markup in the stored palette before the application's script runs,
// the window's background kept for the next start, nothing left of the old
// stored picture, and a page that loads nothing from any other origin.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { openLivePage, startDriver, stopAll, until } from "./setup.mjs";

// Set to a folder to keep a screenshot of the skeleton in each palette there.
const shotDir = process.env.OSTRADA_SCREENSHOTS;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let driver;
let s;

const dataFolder = () => join(driver.dataHome, "dev.ostrada.app");

async function openWindow() {
  s = await openLivePage(driver);
}

before(async () => {
  driver = await startDriver();
  await openWindow();
});

after(() => stopAll({ session: s, driver }));

describe("the first view", () => {
  test("the live page is painted over a first paint that came before its script ran", async () => {
    const t = (
      await s.run(() => ({
        paint: performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint")?.startTime ?? null,
        evaluated: performance.getEntriesByName("ostrada:evaluated")[0]?.startTime ?? null,
        skeleton: document.querySelector(".boot") !== null,
      }))
    ).value;
    assert.ok(t.paint !== null && t.evaluated !== null, JSON.stringify(t));
    assert.ok(t.paint < t.evaluated, `first paint at ${t.paint} ms, script run at ${t.evaluated} ms`);
    assert.equal(t.skeleton, false);
  });

  // The skeleton's sheet stays in the page under the live one: none of its
  // rules may outrank the live page's spacing.
  test("the live page's spacing is in force over the skeleton's sheet", async () => {
    const wrong = (
      await s.run(() => {
        const out = [];
        const px = (n) => `${Number(n) * 4}px`;
        for (const el of document.querySelectorAll("#root [class]")) {
          const tokens = String(el.getAttribute("class")).split(/\s+/);
          const cs = getComputedStyle(el);
          const one = (re) => tokens.filter((t) => re.test(t));
          const pad = one(/^p[xytblr]?-\d+$/);
          if (pad.length === 1 && /^p-\d+$/.test(pad[0]) && cs.paddingTop !== px(pad[0].slice(2)))
            out.push(`${pad[0]}: padding ${cs.paddingTop}`);
          const margin = one(/^-?m[xytblr]?-\d+$/);
          if (margin.length === 1 && /^mt-\d+$/.test(margin[0]) && cs.marginTop !== px(margin[0].slice(3)))
            out.push(`${margin[0]}: margin ${cs.marginTop}`);
        }
        return out.slice(0, 5);
      })
    ).value;
    assert.deepEqual(wrong, []);
  });

  // The page's markup alone (its module script left out), as the window
  // draws it before the script has run, with each stored theme.
  for (const [theme, classes] of [
    ["dark", "dark"],
    ["gray", "gray"],
    ["light", ""],
    [null, "dark"],
  ]) {
    test(`the skeleton is drawn from the markup in the stored palette: ${theme ?? "nothing stored"}`, async () => {
      const html = (
        await s.run(async (th) => {
          if (th) localStorage.setItem("ostrada-settings", JSON.stringify({ state: { theme: th }, version: 0 }));
          else localStorage.removeItem("ostrada-settings");
          return (await fetch("/index.html")).text();
        }, theme)
      ).value;
      const markup = html.replace(/<script>[^<]*createElement\("script"\)[^<]*<\/script>/, "");
      assert.ok(markup.length < html.length, "the start-up script's starter is in the page");
      // Written in one go from a plain script: the document it ran in is replaced.
      await s.request("POST", "/execute/sync", {
        script: "document.open(); document.write(arguments[0]); document.close();",
        args: [markup],
      });
      const drawn = (
        await s.run(async () => {
          await new Promise((r) => (document.readyState === "complete" ? r() : addEventListener("load", r)));
          const box = (css) => {
            const e = document.querySelector(css);
            const r = e.getBoundingClientRect();
            return { w: Math.round(r.width), h: Math.round(r.height), bg: getComputedStyle(e).backgroundColor };
          };
          const token = (name) => {
            const probe = document.createElement("div");
            probe.style.background = `var(${name})`;
            document.body.append(probe);
            const c = getComputedStyle(probe).backgroundColor;
            probe.remove();
            return c;
          };
          return {
            classes: [...document.documentElement.classList].sort().join(" "),
            page: document.querySelector("#root [data-testid]") === null,
            text: document.querySelector(".boot").textContent.replace(/\s+/g, ""),
            title: box(".boot-title"),
            rail: box(".boot-rail"),
            status: box(".boot-status"),
            panel: box(".boot-connection"),
            boot: box(".boot"),
            background: token("--background"),
            surface: token("--surface-1"),
          };
        })
      ).value;
      assert.equal(drawn.classes, classes);
      assert.equal(drawn.page, true);
      // Only what no setting or state can make stale.
      assert.equal(drawn.text, "OOstrada");
      assert.equal(drawn.title.h, 40);
      assert.equal(drawn.rail.w, 72);
      assert.equal(drawn.status.h, 28);
      assert.equal(drawn.panel.w, 310);
      assert.equal(drawn.boot.bg, drawn.background);
      assert.equal(drawn.panel.bg, drawn.surface);
      assert.notEqual(drawn.background, drawn.surface);
      // The driver's screenshot waits for the live page's script; the X server's does not.
      if (shotDir) {
        mkdirSync(shotDir, { recursive: true });
        spawnSync("import", ["-window", "root", join(shotDir, `skeleton-${theme ?? "default"}.png`)], { timeout: 10000 });
      }
    });
  }

  test("the palette's background is kept with its theme for the next start; the old picture and its record are gone", async () => {
    await s.run(() => localStorage.setItem("ostrada-settings", JSON.stringify({ state: { theme: "light" }, version: 0 })));
    await s.close();
    // What an earlier version left: the picture, its half-written copy, and its record.
    const folder = dataFolder();
    writeFileSync(join(folder, "first-view.png"), "PNG");
    writeFileSync(join(folder, "first-view.png.part"), "part");
    // An earlier version's background names no theme: the page's own stored one counts.
    writeFileSync(join(folder, "window-background"), "#0a0d12\n");
    await openWindow();
    await s.run(() => localStorage.setItem("ostrada-first-view", JSON.stringify({ taken: 1 })));
    await s.close();
    await openWindow();
    const file = join(folder, "window-background");
    await until("the light background kept", () => existsSync(file) && readFileSync(file, "utf8") === "#e4e8ef\nlight\n");
    assert.equal(existsSync(join(folder, "first-view.png")), false);
    assert.equal(existsSync(join(folder, "first-view.png.part")), false);
    const page = (
      await s.run(async () => ({
        record: localStorage.getItem("ostrada-first-view"),
        picture: (await fetch("/first-view.png")).status,
        classes: document.documentElement.className,
      }))
    ).value;
    assert.deepEqual(page, { record: null, picture: 404, classes: "" });
    // The record the window is painted from is the one the page restores its
    // theme from: a theme stored in the page alone does not outvote it.
    await s.run(() => localStorage.setItem("ostrada-settings", JSON.stringify({ state: { theme: "dark" }, version: 0 })));
    await s.close();
    await openWindow();
    assert.equal((await s.run(() => document.documentElement.className)).value, "");
    // Chosen in the window (light, system, dark), it is kept for the next start.
    for (let i = 0; i < 2; i++) await s.run(() => document.querySelector("[data-testid=theme-button]").click());
    await until("the dark background kept", () => readFileSync(file, "utf8") === "#0a0d12\ndark\n");
    await s.close();
    await openWindow();
    assert.equal((await s.run(() => document.documentElement.className)).value, "dark");
  });
});

describe("the page's origin", () => {
  let server;
  let seen = 0;
  before(async () => {
    // Counts every connection, whatever it carries: any is a load that got out.
    server = createServer((socket) => {
      seen++;
      socket.destroy();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
  });
  after(() => server?.close());

  test("every response carries the policy: the own origin only, and the page's inline code by its hash", async () => {
    const r = (
      await s.run(async () => {
        const policies = [];
        for (const u of ["/index.html", "/icon.png", "/no/such/file"]) policies.push((await fetch(u)).headers.get("content-security-policy"));
        return policies;
      })
    ).value;
    for (const p of r) {
      assert.equal(p, r[0]);
      assert.match(p, /^default-src 'none'; script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*')+; style-src 'self' 'sha256-/);
      assert.match(p, /connect-src 'self'/);
      assert.doesNotMatch(p, /unsafe|\*/);
    }
  });

  test("a script, a style, an image, a fetch, a beacon and a web socket to a loopback server are refused; no request arrives", async () => {
    const port = server.address().port;
    seen = 0;
    const outcome = (
      await s.run(async (base) => {
        const violations = [];
        document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
        const loaded = (el) =>
          new Promise((r) => {
            el.onload = () => r("loaded");
            el.onerror = () => r("refused");
            setTimeout(() => r("no answer"), 3000);
            document.head.append(el);
          });
        const out = {};
        out.script = await loaded(Object.assign(document.createElement("script"), { src: `${base}/x.js` }));
        out.style = await loaded(Object.assign(document.createElement("link"), { rel: "stylesheet", href: `${base}/x.css` }));
        out.image = await loaded(Object.assign(new Image(), { src: `${base}/x.png` }));
        out.fetch = await fetch(`${base}/x`).then(() => "loaded", () => "refused");
        // Queued or not, it must never arrive (the server counts).
        try {
          navigator.sendBeacon(`${base}/b`, "x");
        } catch {
          // refused at once
        }
        out.socket = await new Promise((r) => {
          try {
            const ws = new WebSocket(base.replace("http:", "ws:"));
            ws.onopen = () => r("open");
            ws.onerror = () => r("refused");
            setTimeout(() => r("no answer"), 3000);
          } catch {
            r("refused");
          }
        });
        // An inline script the page did not ship does not run either.
        const inline = document.createElement("script");
        inline.textContent = "window.__inlineRan = true;";
        document.head.append(inline);
        out.inline = window.__inlineRan === true ? "ran" : "refused";
        await new Promise((r) => setTimeout(r, 300));
        out.violations = [...new Set(violations)].sort();
        return out;
      }, `http://127.0.0.1:${port}`)
    ).value;
    await sleep(500);
    assert.deepEqual(outcome, {
      script: "refused",
      style: "refused",
      image: "refused",
      fetch: "refused",
      socket: "refused",
      inline: "refused",
      violations: ["connect-src", "img-src", "script-src-elem", "style-src-elem"],
    });
    assert.equal(seen, 0);
    // The page still works.
    assert.equal((await s.run(() => window.__OSTRADA__.invoke("app:name"))).value, "Ostrada");
  });
});
