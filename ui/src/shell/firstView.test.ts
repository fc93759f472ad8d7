import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INITIAL_RUNTIME, useConnectionStore } from "../stores/connection";
import { useLogStore } from "../stores/log";
import { useUiStore } from "../stores/ui";
import { captureFirstView, dropFirstView, pictureOf, storedRecords, type StoredFirstView } from "./firstView";
import { DARK_QUERY, ENTRY_ATTRIBUTE, FIRST_VIEW_ID, FIRST_VIEW_KEY, startWithFirstView } from "./firstViewLoader";

const ENTRY = "./assets/index-abc.js";

// A small first view: a labelled field with a typed text, a test id and ids.
function page(): HTMLElement {
  document.head.innerHTML = `<link rel="preload" as="script" href="${ENTRY}" ${ENTRY_ATTRIBUTE}>`;
  document.body.innerHTML = `<div id="root"><footer data-testid="status-bar">연결 안됨</footer>
    <label for="port-1">포트</label><input id="port-1" data-testid="port"><textarea></textarea></div>`;
  const root = document.getElementById("root")!;
  root.querySelector("input")!.value = "/dev/ttyUSB0";
  root.querySelector("textarea")!.value = "01 03";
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

describe("the picture of the first view", () => {
  it("carries the fields' texts and no ids or test ids", () => {
    const root = page();
    const copy = document.createElement("div");
    copy.innerHTML = pictureOf(root);
    expect(copy.querySelector("[id], [data-testid]")).toBeNull();
    expect(copy.querySelector("input")!.getAttribute("value")).toBe("/dev/ttyUSB0");
    expect(copy.querySelector("textarea")!.textContent).toBe("01 03");
    expect(copy.querySelector("footer")!.textContent).toBe("연결 안됨");
    // The live page is left as it was.
    expect(root.querySelector('[data-testid="port"]')).not.toBeNull();
  });

  it("is stored with every other record, and written again only when it changed", () => {
    const root = page();
    localStorage.setItem("ostrada-settings", '{"state":{"language":"en"}}');
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    expect(captureFirstView(root, localStorage, ENTRY)).toBe(true);
    expect(stored()).toMatchObject({ entry: ENTRY, records: { "ostrada-settings": '{"state":{"language":"en"}}' } });
    expect(storedRecords(localStorage)).not.toHaveProperty(FIRST_VIEW_KEY);
    expect(captureFirstView(root, localStorage, ENTRY)).toBe(true);
    expect(setItem).toHaveBeenCalledTimes(1);
    setItem.mockRestore();
  });

  it.each<[string, () => void]>([
    ["another page is shown", () => useUiStore.setState({ view: "modbus_tcp" })],
    ["the preset manager is open", () => useUiStore.setState({ presetManagerOpen: true })],
    ["a session is open", () => useConnectionStore.getState().setRuntime("ls_cnet", { state: "connected" })],
    ["a refused connect is shown", () => useConnectionStore.getState().setRuntime("modbus_rtu", { detail: "refused" })],
    [
      "the log has lines",
      () => useLogStore.setState({ sessions: { modbus_rtu: { entries: [{}] } } as never }),
    ],
    ["a field has the focus", () => document.querySelector("input")!.focus()],
    ["a dialog is open", () => document.getElementById("root")!.append(Object.assign(document.createElement("div"), { role: "dialog" }))],
  ])("is not taken when %s", (_, change) => {
    const root = page();
    change();
    expect(captureFirstView(root, localStorage, ENTRY)).toBe(false);
    expect(localStorage.getItem(FIRST_VIEW_KEY)).toBeNull();
  });

  it("is not taken under the development server, nor when the storage is full", () => {
    const root = page();
    expect(captureFirstView(root, localStorage, null)).toBe(false);
    const full = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(captureFirstView(root, localStorage, ENTRY)).toBe(false);
    full.mockRestore();
  });
});

describe("starting with the picture", () => {
  afterEach(() => vi.useRealTimers());

  // The page as the inline script finds it, with a picture taken from `root` and then `change`d.
  async function start(change: (view: StoredFirstView) => void = () => undefined) {
    const root = page();
    localStorage.setItem("ostrada-settings", "{}");
    captureFirstView(root, localStorage, ENTRY);
    const view = stored();
    change(view);
    localStorage.setItem(FIRST_VIEW_KEY, JSON.stringify(view));
    document.documentElement.className = "";
    root.replaceChildren();
    vi.useFakeTimers();
    startWithFirstView(FIRST_VIEW_KEY, FIRST_VIEW_ID, ENTRY_ATTRIBUTE, DARK_QUERY, [], 400);
    const script = () => document.head.querySelector("script[type=module]")?.getAttribute("src") ?? null;
    const atOnce = script();
    await vi.advanceTimersByTimeAsync(0);
    const picture = document.getElementById(FIRST_VIEW_ID);
    await vi.advanceTimersByTimeAsync(50); // the frame that draws it, then the script
    return { atOnce, picture, later: script() };
  }

  it("shows a true picture, inert, and loads the start-up script after drawing it", async () => {
    const { atOnce, picture, later } = await start((v) => (v.rootClass = "gray"));
    expect(atOnce).toBeNull();
    expect(picture?.inert).toBe(true);
    expect(picture?.nextElementSibling?.id).toBe("root");
    expect(picture?.querySelector("footer")?.textContent).toBe("연결 안됨");
    expect(document.documentElement.className).toBe("gray");
    expect(later).toBe(ENTRY);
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
    ["it has no markup", (v) => delete (v as Partial<StoredFirstView>).html],
  ])("starts without the picture when %s", async (_, change) => {
    const { atOnce, picture } = await start(change);
    expect(atOnce).toBe(ENTRY);
    expect(picture).toBeNull();
  });

  it("starts without a picture when the stored one is not readable", () => {
    page();
    localStorage.setItem(FIRST_VIEW_KEY, "{not json");
    startWithFirstView(FIRST_VIEW_KEY, FIRST_VIEW_ID, ENTRY_ATTRIBUTE, DARK_QUERY, [], 400);
    expect(document.head.querySelector("script[type=module]")?.getAttribute("src")).toBe(ENTRY);
    expect(document.getElementById(FIRST_VIEW_ID)).toBeNull();
  });
});
