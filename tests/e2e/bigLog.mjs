// A log at its bound in the real window: comm-log entries handed to the page
// the way the shell hands them (its delivery function, one batch per call,
// each payload a fresh object with its own hex text, as a parsed event is),
// and what the log view then reaches.
import { waitInPage } from "./page.mjs";

/**
 * Delivers `count` entries of a Modbus TCP server's traffic (a 12-byte request
 * "rx", an 11-byte reply "tx", each frame's hex its own) to `sessionId`, in
 * batches of `batch`, each waiting until the log (of at most `cap` lines) has
 * taken the last.
 */
export async function fillLog(s, sessionId, count, { batch = 20000, cap = Infinity } = {}) {
  for (let done = 0; done < count; done += batch) {
    const n = Math.min(batch, count - done);
    const r = await s.run(
      (sessionId, from, n) => {
        const hex4 = (v) => (v & 0xffff).toString(16).toUpperCase().padStart(4, "0");
        const events = [];
        const t0 = Date.now();
        for (let i = from; i < from + n; i++) {
          const tid = hex4(i >> 1);
          // A request, then its answer: distinct texts, as frames on the wire are.
          const request = i % 2 === 0;
          events.push([
            "comm-log",
            {
              sessionId,
              direction: request ? "rx" : "tx",
              hex: request ? `${tid}000000060103${hex4(i >> 17)}0001` : `${tid}00000005010302${hex4(i)}`,
              message: null,
              timestampMs: t0 + i,
              elapsedMs: null,
            },
          ]);
        }
        // Parsed from text, as the shell's delivery script is: flat strings, not
        // the joined pieces the template above makes.
        window.__OSTRADA_DELIVER__(JSON.parse(JSON.stringify(events)));
        return true;
      },
      sessionId,
      done,
      n,
    );
    if (r.rejected) throw new Error(r.rejected);
    // Taken once the count has grown to it, or, at the cap, once the newest
    // line shows at the bottom (the count stays while the oldest go).
    const want = Math.min(done + n, cap);
    const newest = rowHexOf(done + n - 1);
    await waitInPage(
      s,
      new Function(
        `return () => { const c = document.querySelector('[data-testid="log-count"]'); if (!c || Number(c.textContent.replace(/[^0-9]/g, "")) < ${want}) return false; if (${done + n} <= ${want}) return true; const rows = document.querySelectorAll('[data-testid="log-rows"] > div [data-role="data"]'); return rows.length > 0 && rows[rows.length - 1].textContent === ${JSON.stringify(newest)}; }`,
      )(),
      `the log at ${want} lines`,
      60000,
    );
  }
}

/** The hex text, as a row shows it spaced, of entry `i` delivered by `fillLog`. */
export function rowHexOf(i) {
  const hex4 = (v) => (v & 0xffff).toString(16).toUpperCase().padStart(4, "0");
  const tid = hex4(i >> 1);
  const hex = i % 2 === 0 ? `${tid}000000060103${hex4(i >> 17)}0001` : `${tid}00000005010302${hex4(i)}`;
  return hex.match(/../g).join(" ");
}

/**
 * Scrolls the log view to `where` ("top" or "bottom") and gives the scroll
 * box's height and what the view shows there: the count it reads, the data
 * texts of the drawn rows that are in view, and the scroll offset reached.
 */
export async function logAt(s, where) {
  const r = await s.run(async (where) => {
    const body = document.querySelector('[data-testid="log-body"]');
    body.scrollTop = where === "top" ? 0 : body.scrollHeight;
    for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30)));
    const box = body.getBoundingClientRect();
    const shown = [...body.querySelectorAll('[data-testid="log-rows"] > div')]
      .filter((row) => {
        const b = row.getBoundingClientRect();
        return b.bottom > box.top && b.top < box.bottom;
      })
      .map((row) => row.querySelector('[data-role="data"]')?.textContent ?? "");
    return {
      scrollHeight: body.scrollHeight,
      innerHeight: body.firstElementChild?.getBoundingClientRect().height ?? 0,
      scrollTop: body.scrollTop,
      clientHeight: body.clientHeight,
      count: Number(document.querySelector('[data-testid="log-count"]').textContent.replace(/[^0-9]/g, "")),
      shown,
    };
  }, where);
  if (r.rejected) throw new Error(r.rejected);
  return r.value;
}

/** The engine's largest layout size: LayoutUnit's 2^31 sixty-fourths of a pixel, less one. */
export const ENGINE_MAX_PX = 33554431;
