// What the window tests do to the page as an operator would: wait for it,
// click, type, choose from a select, and read what it shows. Every helper
// takes the WebDriver session it drives.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A new window, ready once the page is drawn and its event subscriptions are in place.
export async function openWindow(driver) {
  const session = await driver.newSession();
  const ready = await session.run(async () => {
    const deadline = Date.now() + 10000;
    while (!document.querySelector('[data-testid="status-bar"]') && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 20));
    const probe = `e2e-ready-${Math.random()}`;
    let seen = false;
    const un = await window.__OSTRADA__.listen(probe, () => (seen = true));
    await window.__OSTRADA__.emit(probe, null);
    while (!seen && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    un();
    return seen;
  });
  assert.equal(ready.value, true);
  return session;
}

// Waits in the page until `predicate` (a function of no arguments) holds; returns its value.
// Its source goes into the driver's script itself: the page's policy allows no
// code made from text inside the page.
export async function waitInPage(s, predicate, what, timeoutMs = 5000) {
  const script = `const done = arguments[arguments.length - 1];
    const f = (${String(predicate)});
    const deadline = Date.now() + ${Number(timeoutMs)};
    (async () => {
      for (;;) {
        const v = f();
        if (v) return v;
        if (Date.now() > deadline) return false;
        await new Promise((r) => setTimeout(r, 20));
      }
    })().then((v) => done({ value: v === undefined ? null : v }), (e) => done({ rejected: String(e) }));`;
  const r = await s.request("POST", "/execute/async", { script, args: [] });
  assert.ok(r.value, `timed out waiting for ${what}${r.rejected ? `: ${r.rejected}` : ""}`);
  return r.value;
}

export const textOf = async (s, css) => (await s.run((c) => document.querySelector(c)?.textContent ?? null, css)).value;

// A real click; an element that is just being redrawn may refuse one for a moment.
export async function click(s, css) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await s.click(await s.find(css));
    } catch (e) {
      if (attempt >= 20 || !/not interactable|no such element|stale/.test(String(e))) throw e;
      await sleep(100);
    }
  }
}

export async function clickText(s, css, text) {
  const marked = await s.run(
    (c, t) => {
      const el = [...document.querySelectorAll(c)].find((e) => e.textContent.trim() === t);
      if (!el) return false;
      el.setAttribute("data-e2e-target", "1");
      return true;
    },
    css,
    text,
  );
  assert.ok(marked.value, `no ${css} reading ${text}`);
  await click(s, '[data-e2e-target="1"]');
  await s.run(() => document.querySelector('[data-e2e-target="1"]')?.removeAttribute("data-e2e-target"));
}

// Replaces a field's text: emptied, then typed key by key; `commit` ends with Enter.
export async function type(s, css, text, { commit = false } = {}) {
  const el = await s.find(css);
  // A field that keeps the stored value when emptied (a committed number) is
  // erased from its end instead; an emptied field is erased by keys too, so
  // that the page sees the change.
  const erase = commit || text === "" ? "\uE010" + "\uE003".repeat(24) : "";
  if (erase === "") await s.request("POST", `/element/${el}/clear`, {});
  await s.request("POST", `/element/${el}/value`, { text: `${erase}${text}${commit ? "\uE007" : ""}` });
  const now = (await s.run((c) => document.querySelector(c)?.value ?? null, css)).value;
  assert.equal(now, text, `typing into ${css}`);
}

// Opens a select by its trigger and picks the option that reads `label`.
export async function choose(s, triggerCss, label) {
  await click(s, triggerCss);
  await waitInPage(s, () => document.querySelectorAll('[role="option"]').length > 0, `the options of ${triggerCss}`);
  await clickText(s, '[role="option"]', label);
  await waitInPage(s, () => document.querySelectorAll('[role="option"]').length === 0, "the list to close");
}

export async function showView(s, id) {
  await click(s, `nav button[data-view="${id}"]`);
  await waitInPage(s, new Function(`return () => !!document.querySelector('[data-testid="page-${id}"]')`)(), id);
}

// A child process bounded in time, stopped by its own pid; `lines` collects its output lines.
// Style rules added to the page under a name, as a constructed sheet (the
// page's policy refuses a style element); `removeStyle` takes them out again.
export async function addStyle(s, css, name = "bench") {
  await s.run(
    (css, name) => {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      (window.__addedSheets ??= new Map()).set(name, sheet);
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    },
    css,
    name,
  );
}

export async function removeStyle(s, name = "bench") {
  await s.run((name) => {
    const sheet = window.__addedSheets?.get(name);
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((x) => x !== sheet);
    window.__addedSheets?.delete(name);
  }, name);
}

export function startProcess(cmd, args, { timeoutMs = 120000, stdin = "ignore" } = {}) {
  const child = spawn(cmd, args, { stdio: [stdin, "pipe", "pipe"] });
  const p = { child, out: "", lines: [], waiters: [] };
  const feed = (b) => {
    p.out += b;
    const parts = p.out.split("\n");
    p.out = parts.pop();
    for (const l of parts) {
      p.lines.push(l);
      for (const w of [...p.waiters]) if (w.test(l)) (p.waiters.splice(p.waiters.indexOf(w), 1), w.resolve(l));
    }
  };
  child.stdout.on("data", feed);
  child.stderr.on("data", feed);
  const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
  child.on("exit", () => clearTimeout(timer));
  // Resolves with the first line (from now on, or already seen) that matches.
  p.waitLine = (re, ms = 10000) =>
    new Promise((resolve, reject) => {
      const seen = p.lines.find((l) => re.test(l));
      if (seen) return resolve(seen);
      const w = { test: (l) => re.test(l), resolve };
      p.waiters.push(w);
      setTimeout(() => reject(new Error(`${cmd}: no line matching ${re} in ${ms} ms: ${p.lines.join(" | ")}`)), ms);
    });
  p.stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  };
  return p;
}
