// The window's first view as a still picture, shown the moment the page is
// parsed, while the start-up script is still being read and the live page
// built (some 250 ms on a machine without a GPU). The picture is the Modbus
// RTU page as the previous start drew it once it had settled. It is used only
// when it was drawn by the same start-up script and every stored record
// (settings, connection fields, presets) is still what it was then; otherwise
// the page starts without it and draws a new one.
//
// The picture is inert: it takes no clicks, keys or focus, and carries no ids
// or test ids. The live page replaces it in the frame of its first commit.
import { useConnectionStore } from "../stores/connection";
import { useLogStore } from "../stores/log";
import { useUiStore } from "../stores/ui";
import { DARK_QUERY, ENTRY_ATTRIBUTE, FIRST_VIEW_ID, FIRST_VIEW_KEY } from "./firstViewLoader";

export { ENTRY_ATTRIBUTE, FIRST_VIEW_ID, FIRST_VIEW_KEY };

/** How long after the first commit the picture is taken: the presets and the port list have arrived. */
export const CAPTURE_DELAY_MS = 1500;

export interface StoredFirstView {
  /** The start-up script the picture was drawn by. */
  entry: string;
  /** Every other stored record, as it stood when the picture was taken. */
  records: Record<string, string>;
  rootClass: string;
  /** Whether the system asked for a dark palette then (the "system" theme follows it). */
  dark: boolean;
  html: string;
}

/** Every stored record but the picture itself. */
export function storedRecords(storage: Storage): Record<string, string> {
  const records: Record<string, string> = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null || key === FIRST_VIEW_KEY) continue;
    records[key] = storage.getItem(key) ?? "";
  }
  return records;
}

/**
 * The markup of `root` as a picture: ids and test ids removed (nothing may
 * find the picture instead of the live page), and the fields' current texts
 * written into their markup, where a live field keeps them only as a property.
 */
export function pictureOf(root: Element): string {
  const copy = root.cloneNode(true) as Element;
  const live = root.querySelectorAll("input, textarea");
  copy.querySelectorAll("input, textarea").forEach((field, i) => {
    const value = (live[i] as HTMLInputElement | HTMLTextAreaElement).value;
    if (field instanceof HTMLTextAreaElement) field.textContent = value;
    else field.setAttribute("value", value);
  });
  copy.querySelectorAll("[id], [data-testid]").forEach((e) => {
    e.removeAttribute("id");
    e.removeAttribute("data-testid");
  });
  return copy.innerHTML;
}

/**
 * Whether the window still shows what every start shows: the Modbus RTU page,
 * no session open or refused, no log, nothing open over the page and nothing
 * being typed. Only such a view is a true picture of the next start.
 */
export function isStartingView(root: Element, active: Element | null): boolean {
  const ui = useUiStore.getState();
  if (ui.view !== "modbus_rtu" || ui.presetManagerOpen) return false;
  const runtime = Object.values(useConnectionStore.getState().runtime);
  if (runtime.some((r) => r.state !== "disconnected" || r.detail !== null)) return false;
  if (Object.values(useLogStore.getState().sessions).some((s) => s.entries.length > 0)) return false;
  if (active && active !== root.ownerDocument.body && active !== root.ownerDocument.documentElement) return false;
  return root.querySelector('[role="dialog"], [role="alert"], [role="status"], [data-state="open"]') === null;
}

function prefersDark(doc: Document): boolean {
  const view = doc.defaultView;
  return typeof view?.matchMedia === "function" && view.matchMedia(DARK_QUERY).matches;
}

/** The start-up script of the built page; null under the development server and in tests. */
export function entryScript(doc: Document = document): string | null {
  return doc.querySelector(`link[${ENTRY_ATTRIBUTE}]`)?.getAttribute("href") ?? null;
}

/** Takes the picture when the window still shows the starting view; true when one was stored. */
export function captureFirstView(root: Element, storage: Storage, entry: string | null): boolean {
  if (!entry) return false;
  const doc = root.ownerDocument;
  if (!isStartingView(root, doc.activeElement)) return false;
  const view: StoredFirstView = {
    entry,
    records: storedRecords(storage),
    rootClass: doc.documentElement.className,
    dark: prefersDark(doc),
    html: pictureOf(root),
  };
  const text = JSON.stringify(view);
  if (storage.getItem(FIRST_VIEW_KEY) === text) return true;
  try {
    storage.setItem(FIRST_VIEW_KEY, text);
  } catch {
    return false; // storage full: the next start simply draws without a picture
  }
  return true;
}

/** Removes the picture; the live page calls it in the commit that draws it. */
export function dropFirstView(doc: Document = document): void {
  doc.getElementById(FIRST_VIEW_ID)?.remove();
}
