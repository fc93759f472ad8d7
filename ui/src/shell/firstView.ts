// The window's first view as a still picture, shown the moment the page is
// parsed, while the start-up script is still being read and the live page
// built (some 250 ms on a machine without a GPU). The picture is what the
// window showed at the previous start once it had settled on the Modbus RTU
// page, kept by the shell in the data folder. It is used only when the same
// start-up script drew it, every stored record (settings, connection fields,
// presets) is still what it was then, and the window has the same size;
// otherwise the page starts without it and has a new one taken.
//
// The picture is an inert image over the page. The live page removes it in
// the frame of its first commit.
import { storeFirstView } from "../ipc/window";
import { useConnectionStore } from "../stores/connection";
import { useLogStore } from "../stores/log";
import { useUiStore } from "../stores/ui";
import { DARK_QUERY, ENTRY_ATTRIBUTE, FIRST_VIEW_ID, FIRST_VIEW_KEY } from "./firstViewLoader";

/** How long after the first commit the picture is taken: the presets and the port list have arrived. */
export const CAPTURE_DELAY_MS = 1500;

export interface StoredFirstView {
  /** The start-up script the picture was drawn by. */
  entry: string;
  /** Every other stored record, as it stood when the picture was taken. */
  records: Record<string, string>;
  /** Whether the system asked for a dark palette then (the "system" theme follows it). */
  dark: boolean;
  /** The window's inner size and scale then: a picture of another size is not shown. */
  width: number;
  height: number;
  scale: number;
  /** A digest of what the view showed: an unchanged view is not taken again. */
  shown: string;
  /** When it was taken; the picture's address carries it, so no older copy is shown. */
  taken: number;
}

/** Every stored record but the picture's own. */
export function storedRecords(storage: Storage): Record<string, string> {
  const records: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null || key === FIRST_VIEW_KEY) continue;
    records[key] = storage.getItem(key) ?? "";
  }
  return records;
}

/** A short digest of what `root` shows: its markup and its fields' texts (FNV-1a, with the length). */
export function shownDigest(root: Element): string {
  const fields = [...root.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea")].map((f) => f.value);
  const text = `${root.innerHTML}\u0000${fields.join("\u0000")}`;
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return `${hash.toString(16).padStart(8, "0")}:${text.length}`;
}

/**
 * Whether the window still shows what every start shows: the Modbus RTU page,
 * no session open or refused, no log, nothing open over the page (a dialog,
 * a select, a tooltip), nothing being typed and no control under the pointer.
 * Only such a view is a true picture of the next start.
 */
export function isStartingView(root: Element, active: Element | null): boolean {
  const ui = useUiStore.getState();
  if (ui.view !== "modbus_rtu" || ui.presetManagerOpen) return false;
  const runtime = Object.values(useConnectionStore.getState().runtime);
  if (runtime.some((r) => r.state !== "disconnected" || r.detail !== null)) return false;
  if (Object.values(useLogStore.getState().sessions).some((s) => s.entries.length > 0)) return false;
  const doc = root.ownerDocument;
  if (active && active !== doc.body && active !== doc.documentElement) return false;
  if (doc.querySelector('[role="dialog"], [role="alert"], [role="status"], [role="tooltip"], [data-state="open"]')) return false;
  // A control under the pointer is drawn hovered; the next start's is not.
  return root.querySelector('button:hover, input:hover, textarea:hover, a:hover, [role]:hover') === null;
}

function prefersDark(doc: Document): boolean {
  const view = doc.defaultView;
  return typeof view?.matchMedia === "function" && view.matchMedia(DARK_QUERY).matches;
}

/** The start-up script of the built page; null under the development server and in tests. */
export function entryScript(doc: Document = document): string | null {
  return doc.querySelector(`link[${ENTRY_ATTRIBUTE}]`)?.getAttribute("href") ?? null;
}

function storedView(storage: Storage): Partial<StoredFirstView> | null {
  try {
    return JSON.parse(storage.getItem(FIRST_VIEW_KEY) ?? "null");
  } catch {
    return null;
  }
}

/**
 * Has the picture taken when the window still shows the starting view and
 * the stored one is not of this very view; true when a true picture is stored
 * afterwards. Until the new picture is written, no picture is stored at all.
 */
export async function captureFirstView(
  root: Element,
  storage: Storage,
  entry: string | null,
  store: () => Promise<unknown> = storeFirstView,
): Promise<boolean> {
  if (!entry) return false;
  const doc = root.ownerDocument;
  const win = doc.defaultView;
  if (!win || !isStartingView(root, doc.activeElement)) return false;
  const view: StoredFirstView = {
    entry,
    records: storedRecords(storage),
    dark: prefersDark(doc),
    width: win.innerWidth,
    height: win.innerHeight,
    scale: win.devicePixelRatio,
    shown: shownDigest(root),
    taken: Date.now(),
  };
  const old = storedView(storage);
  const same = (k: keyof StoredFirstView) => JSON.stringify(old?.[k]) === JSON.stringify(view[k]);
  if (old && (["entry", "records", "dark", "width", "height", "scale", "shown"] as const).every(same)) return true;
  try {
    storage.removeItem(FIRST_VIEW_KEY);
    await store();
    storage.setItem(FIRST_VIEW_KEY, JSON.stringify(view));
    return true;
  } catch {
    return false; // no data folder, a picture that could not be written, a full storage: no picture
  }
}

/** Removes the picture; the live page calls it in the commit that draws it. */
export function dropFirstView(doc: Document = document): void {
  doc.getElementById(FIRST_VIEW_ID)?.remove();
}
