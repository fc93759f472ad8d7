// The part of the first-view picture that runs before the start-up script:
// the page carries it as an inline script (the build copies the function's
// source), so it uses nothing from outside itself. It has no imports, so the
// build configuration can read it too.

export const FIRST_VIEW_KEY = "ostrada-first-view";
/** The element the picture is drawn in, over the live page's (still empty) root. */
export const FIRST_VIEW_ID = "first-view";
/** Where the shell serves the stored picture, beside the page. */
export const FIRST_VIEW_PICTURE = "./first-view.png";
/** Marks the start-up script's preload link in the built page. */
export const ENTRY_ATTRIBUTE = "data-ostrada-entry";
export const DARK_QUERY = "(prefers-color-scheme: dark)";

/**
 * Put into the page as an inline script (its source is copied, so it uses
 * nothing from outside itself). When the stored picture is still true (the
 * same start-up script, every stored record unchanged, the same system
 * palette and the same window size), it shows the picture once decoded and
 * loads the start-up script after the frame that draws it; otherwise, or when
 * the picture cannot be decoded within `waitMs`, it loads the script at once.
 * The preload link has the script fetched and parsed meanwhile.
 */
export function startWithFirstView(
  key: string,
  pictureId: string,
  picture: string,
  entryAttribute: string,
  darkQuery: string,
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
  let taken: unknown = null;
  try {
    const view = JSON.parse(localStorage.getItem(key) ?? "null");
    const records = view && typeof view.records === "object" ? (view.records as Record<string, unknown>) : null;
    const dark = typeof matchMedia === "function" && matchMedia(darkQuery).matches;
    let same =
      !!records &&
      view.entry === entry &&
      view.dark === dark &&
      view.width === innerWidth &&
      view.height === innerHeight &&
      view.scale === devicePixelRatio &&
      typeof view.taken === "number";
    let count = 0;
    for (let i = 0; same && i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k === null || k === key) continue;
      count++;
      same = records?.[k] === localStorage.getItem(k);
    }
    if (same && count === Object.keys(records ?? {}).length) taken = view.taken;
  } catch {
    taken = null;
  }
  if (taken === null) {
    start();
    return;
  }
  const image = new Image();
  image.alt = "";
  image.style.cssText = "display:block;width:100%;height:100%";
  image.src = `${picture}?${taken}`;
  const show = () => {
    if (started) return; // too late: the live page is on its way
    const holder = document.createElement("div");
    holder.id = pictureId;
    holder.inert = true;
    holder.setAttribute("aria-hidden", "true");
    holder.style.cssText = "position:fixed;inset:0;overflow:hidden";
    holder.appendChild(image);
    document.body.prepend(holder);
    // After the frame that draws it; a page that draws no frame yet (one
    // being reloaded keeps showing the old one meanwhile) starts all the same.
    requestAnimationFrame(() => setTimeout(start, 0));
    setTimeout(start, 100);
  };
  setTimeout(start, waitMs);
  image.decode().then(show, start);
}
