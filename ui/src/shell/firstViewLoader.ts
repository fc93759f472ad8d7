// The part of the first-view picture that runs before the start-up script:
// the page carries it as an inline script (the build copies the function's
// source), so it uses nothing from outside itself. It has no imports, so the
// build configuration can read it too.

export const FIRST_VIEW_KEY = "ostrada-first-view";
/** The element the picture is drawn in, beside the live page's root. */
export const FIRST_VIEW_ID = "first-view";
/** Marks the start-up script's preload link in the built page. */
export const ENTRY_ATTRIBUTE = "data-ostrada-entry";
export const DARK_QUERY = "(prefers-color-scheme: dark)";

/**
 * Put into the page as an inline script (its source is copied, so it uses
 * nothing from outside itself). Shows the stored picture when it is still
 * true, once the first faces are loaded (or after `waitMs`), and loads the
 * start-up script after the frame that draws it; without a true picture it
 * loads the script at once. The preload link has the script fetched and
 * parsed meanwhile.
 */
export function startWithFirstView(
  key: string,
  pictureId: string,
  entryAttribute: string,
  darkQuery: string,
  faces: string[],
  waitMs: number,
): void {
  const link = document.querySelector(`link[${entryAttribute}]`);
  if (!link) return;
  const entry = link.getAttribute("href");
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    const script = document.createElement("script");
    script.type = "module";
    script.crossOrigin = "";
    script.src = entry ?? "";
    // A script that cannot be loaded leaves no picture standing for a page.
    script.onerror = () => document.getElementById(pictureId)?.remove();
    document.head.appendChild(script);
  };
  let view: { entry?: unknown; records?: unknown; rootClass?: unknown; dark?: unknown; html?: unknown } | null =
    null;
  try {
    view = JSON.parse(localStorage.getItem(key) ?? "null");
    const records = view && typeof view.records === "object" ? (view.records as Record<string, unknown>) : null;
    const dark = typeof matchMedia === "function" && matchMedia(darkQuery).matches;
    let same = !!records && view?.entry === entry && typeof view?.html === "string" && view?.dark === dark;
    let count = 0;
    for (let i = 0; same && i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k === null || k === key) continue;
      count++;
      same = records?.[k] === localStorage.getItem(k);
    }
    if (!same || count !== Object.keys(records ?? {}).length) view = null;
  } catch {
    view = null;
  }
  if (!view) {
    start();
    return;
  }
  const picture = view;
  if (typeof picture.rootClass === "string") document.documentElement.className = picture.rootClass;
  let shown = false;
  const show = () => {
    if (shown) return;
    shown = true;
    const holder = document.createElement("div");
    holder.id = pictureId;
    holder.inert = true;
    holder.setAttribute("aria-hidden", "true");
    holder.innerHTML = picture.html as string;
    const root = document.getElementById("root");
    if (root) root.before(holder);
    else document.body.prepend(holder);
    // After the frame that draws it; a page that draws no frame yet (one
    // being reloaded keeps showing the old one meanwhile) starts all the same.
    requestAnimationFrame(() => setTimeout(start, 0));
    setTimeout(start, 100);
  };
  setTimeout(show, waitMs);
  (document.fonts ? Promise.all(faces.map((f) => document.fonts.load(f))) : Promise.resolve()).then(show, show);
}
