// The whole style sheet is asked for after the first frame (the skeleton is
// drawn by a small sheet in the page itself); the live page renders once it
// has been read, so that its first commit is drawn styled.

/** The id of the whole style sheet's link in the built page. */
export const APP_STYLE_ID = "app-style";

/** How long the page waits for it at most: a sheet that does not come leaves the page unstyled rather than blank. */
export const APP_STYLE_WAIT_MS = 2000;

/** Resolves once the sheet is read or has failed, at once when the page has no such link (the development server). */
export function appStyleLoaded(doc: Document = document, waitMs = APP_STYLE_WAIT_MS): Promise<void> {
  const link = doc.getElementById(APP_STYLE_ID);
  if (!(link instanceof HTMLLinkElement) || link.sheet) return Promise.resolve();
  return new Promise<void>((resolve) => {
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
}
