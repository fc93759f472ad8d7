// The whole style sheet is preloaded by the built page and put in force here,
// once the start-up script has run (the skeleton is drawn by a small sheet in
// the page itself); the live page renders once it has been read, so that its
// first commit is drawn styled.

/** The id of the whole style sheet's link (a preload until it is put in force) in the built page. */
export const APP_STYLE_ID = "app-style";

/** How long the page waits for it at most: a sheet that does not come leaves the page unstyled rather than blank. */
export const APP_STYLE_WAIT_MS = 2000;

/**
 * Puts the sheet in force and resolves once it is read or has failed; at once
 * when the page has no such link (the development server) or it is read already.
 */
export function appStyleLoaded(doc: Document = document, waitMs = APP_STYLE_WAIT_MS): Promise<void> {
  const link = doc.getElementById(APP_STYLE_ID);
  if (!(link instanceof HTMLLinkElement) || (link.rel === "stylesheet" && link.sheet)) return Promise.resolve();
  const loaded = new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      link.removeEventListener("load", done);
      link.removeEventListener("error", done);
      resolve();
    };
    const timer = setTimeout(done, waitMs);
    link.addEventListener("load", done);
    link.addEventListener("error", done);
  });
  link.rel = "stylesheet";
  return loaded;
}
