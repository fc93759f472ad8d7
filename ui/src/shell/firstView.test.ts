import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INITIAL_RUNTIME, useConnectionStore } from "../stores/connection";
import { useLogStore } from "../stores/log";
import { useUiStore } from "../stores/ui";
import { captureFirstView, dropFirstView, shownDigest, storedRecords, type StoredFirstView } from "./firstView";
import {
  DARK_QUERY,
  ENTRY_ATTRIBUTE,
  FIRST_VIEW_ID,
  FIRST_VIEW_KEY,
  FIRST_VIEW_PICTURE,
  startWithFirstView,
} from "./firstViewLoader";

const ENTRY = "./assets/index-abc.js";

// A small first view: a status line and a field with a typed text.
function page(): HTMLElement {
  document.head.innerHTML = `<link rel="modulepreload" href="${ENTRY}" ${ENTRY_ATTRIBUTE}>`;
  document.body.innerHTML = `<div id="root"><footer>연결 안됨</footer><input aria-label="포트"></div>`;
  const root = document.getElementById("root")!;
  root.querySelector("input")!.value = "/dev/ttyUSB0";
  return root;
}

const stored = (): StoredFirstView => JSON.parse(localStorage.getItem(FIRST_VIEW_KEY)!);

beforeEach(() => {
  localStorage.clear();
  useUiStore.setState({ view: "modbus_rtu", presetManagerOpen: false });
  useConnectionStore.setState({
    runtime: { modbus_rtu: INITIAL_RUNTIME, modbus_tcp: INITIAL_RUNTIME, ls_cnet: INITIAL_RUNTIME },
  });
  useLogStore.setState({ sessions: {} });
});

describe("taking the picture of the first view", () => {
  it("stores it with every other record and the window's size once the shell has written it", async () => {
    const root = page();
    localStorage.setItem("ostrada-settings", '{"state":{"language":"en"}}');
    let written!: () => void;
    const store = vi.fn(() => new Promise<void>((r) => (written = r)));
    const taking = captureFirstView(root, localStorage, ENTRY, store);
    // While the shell writes the new picture, no picture is stored at all.
    expect(localStorage.getItem(FIRST_VIEW_KEY)).toBeNull();
    written();
    expect(await taking).toBe(true);
    expect(stored()).toMatchObject({
      entry: ENTRY,
      records: { "ostrada-settings": '{"state":{"language":"en"}}' },
      width: innerWidth,
      height: innerHeight,
      scale: devicePixelRatio,
    });
    expect(storedRecords(localStorage)).not.toHaveProperty(FIRST_VIEW_KEY);

    // The same view is not taken again; a changed field text is.
    expect(await captureFirstView(root, localStorage, ENTRY, store)).toBe(true);
    expect(store).toHaveBeenCalledTimes(1);
    root.querySelector("input")!.value = "/dev/ttyS0";
    const again = captureFirstView(root, localStorage, ENTRY, store);
    written();
    expect(await again).toBe(true);
    expect(store).toHaveBeenCalledTimes(2);
  });

  it("tells apart what a view shows by its markup and its fields' texts", () => {
    const root = page();
    const before = shownDigest(root);
    expect(shownDigest(root)).toBe(before);
    root.querySelector("input")!.value = "/dev/ttyUSB1";
    expect(shownDigest(root)).not.toBe(before);
    root.querySelector("input")!.value = "/dev/ttyUSB0";
    root.querySelector("footer")!.textContent = "연결됨";
    expect(shownDigest(root)).not.toBe(before);
  });

  it.each<[string, () => void]>([
    ["another page is shown", () => useUiStore.setState({ view: "modbus_tcp" })],
    ["the preset manager is open", () => useUiStore.setState({ presetManagerOpen: true })],
    ["a session is open", () => useConnectionStore.getState().setRuntime("ls_cnet", { state: "connected" })],
    ["a refused connect is shown", () => useConnectionStore.getState().setRuntime("modbus_rtu", { detail: "refused" })],
    ["the log has lines", () => useLogStore.setState({ sessions: { modbus_rtu: { entries: [{}] } } as never })],
    ["a field has the focus", () => document.querySelector("input")!.focus()],
    ["a dialog is open", () => document.body.append(Object.assign(document.createElement("div"), { role: "dialog" }))],
    ["a tooltip is shown", () => document.body.append(Object.assign(document.createElement("div"), { role: "tooltip" }))],
  ])("is not taken when %s", async (_, change) => {
    const root = page();
    change();
    const store = vi.fn(() => Promise.resolve());
    expect(await captureFirstView(root, localStorage, ENTRY, store)).toBe(false);
    expect(store).not.toHaveBeenCalled();
    expect(localStorage.getItem(FIRST_VIEW_KEY)).toBeNull();
  });

  it("stores none under the development server, nor when the shell cannot write it", async () => {
    const root = page();
    expect(await captureFirstView(root, localStorage, null, () => Promise.resolve())).toBe(false);
    const refused = () => Promise.reject("cannot write first-view.png: no space left on device");
    expect(await captureFirstView(root, localStorage, ENTRY, refused)).toBe(false);
    expect(localStorage.getItem(FIRST_VIEW_KEY)).toBeNull();
  });
});

describe("starting with the picture", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // The page as the inline script finds it: a picture taken of `page()`,
  // then `change`d, and an image that decodes as `decode` says.
  async function start(change: (view: StoredFirstView) => void = () => undefined, decode = () => Promise.resolve()) {
    const root = page();
    localStorage.setItem("ostrada-settings", "{}");
    await captureFirstView(root, localStorage, ENTRY, () => Promise.resolve());
    const view = stored();
    change(view);
    localStorage.setItem(FIRST_VIEW_KEY, JSON.stringify(view));
    root.replaceChildren();
    // jsdom decodes no images: each test says how this one goes.
    Object.defineProperty(HTMLImageElement.prototype, "decode", { value: decode, configurable: true, writable: true });
    vi.useFakeTimers();
    startWithFirstView(FIRST_VIEW_KEY, FIRST_VIEW_ID, FIRST_VIEW_PICTURE, ENTRY_ATTRIBUTE, DARK_QUERY, 200);
    const script = () => document.head.querySelector("script[type=module]")?.getAttribute("src") ?? null;
    const atOnce = script();
    await vi.advanceTimersByTimeAsync(0);
    const picture = document.getElementById(FIRST_VIEW_ID);
    await vi.advanceTimersByTimeAsync(50); // the frame that draws it, then the script
    return { atOnce, picture, later: script(), taken: view.taken };
  }

  it("shows a true picture, inert, and loads the start-up script after drawing it", async () => {
    const { atOnce, picture, later, taken } = await start();
    expect(atOnce).toBeNull();
    expect(picture?.inert).toBe(true);
    expect(picture?.querySelector("img")?.getAttribute("src")).toBe(`${FIRST_VIEW_PICTURE}?${taken}`);
    expect(later).toBe(ENTRY);
    // A script that cannot be loaded takes the picture with it.
    document.head.querySelector("script")!.dispatchEvent(new Event("error"));
    expect(document.getElementById(FIRST_VIEW_ID)).toBeNull();
    document.body.prepend(Object.assign(document.createElement("div"), { id: FIRST_VIEW_ID }));
    dropFirstView();
    expect(document.getElementById(FIRST_VIEW_ID)).toBeNull();
  });

  it.each<[string, (v: StoredFirstView) => void]>([
    ["another start-up script drew it", (v) => (v.entry = "./assets/index-old.js")],
    ["a record changed since", (v) => (v.records["ostrada-settings"] = '{"state":{"language":"ja"}}')],
    ["a record is new since", (v) => delete v.records["ostrada-settings"]],
    ["a record is gone since", (v) => (v.records["ostrada-connection"] = "{}")],
    ["the system's palette changed since", (v) => (v.dark = !v.dark)],
    ["the window has another size", (v) => (v.width += 1)],
    ["the window has another scale", (v) => (v.scale *= 2)],
    ["it says not when it was taken", (v) => delete (v as Partial<StoredFirstView>).taken],
  ])("starts without the picture when %s", async (_, change) => {
    const { atOnce, picture } = await start(change);
    expect(atOnce).toBe(ENTRY);
    expect(picture).toBeNull();
  });

  it("starts without the picture when it cannot be decoded, or not in time", async () => {
    const broken = await start(undefined, () => Promise.reject(new Error("no such file")));
    expect(broken.picture).toBeNull();
    expect(broken.later).toBe(ENTRY);
    document.head.replaceChildren();
    const slow = await start(undefined, () => new Promise(() => undefined));
    expect(slow.picture).toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    expect(document.head.querySelector("script[type=module]")?.getAttribute("src")).toBe(ENTRY);
  });

  it("starts without a picture when the stored record is not readable", () => {
    page();
    localStorage.setItem(FIRST_VIEW_KEY, "{not json");
    startWithFirstView(FIRST_VIEW_KEY, FIRST_VIEW_ID, FIRST_VIEW_PICTURE, ENTRY_ATTRIBUTE, DARK_QUERY, 200);
    expect(document.head.querySelector("script[type=module]")?.getAttribute("src")).toBe(ENTRY);
    expect(document.getElementById(FIRST_VIEW_ID)).toBeNull();
  });
});
