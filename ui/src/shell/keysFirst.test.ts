import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../ipc/bridge";
import { installKeysFirst, resetKeysFirst } from "./keysFirst";

// A click on a control right after typing waits for the keys the window has
// handed over and the page has not seen yet; it then reaches the control.
describe("a click after typing", () => {
  let passed = 0;
  let clicks: string[];
  let field: HTMLInputElement;
  let button: HTMLButtonElement;

  beforeEach(() => {
    passed = 0;
    clicks = [];
    setBridge({
      invoke: (name) => (name === "window:keys_passed" ? Promise.resolve(passed) : Promise.reject(new Error(name))),
      listen: () => Promise.resolve(() => undefined),
    });
    document.body.innerHTML = '<input id="f"><button id="b">연결</button>';
    field = document.getElementById("f") as HTMLInputElement;
    button = document.getElementById("b") as HTMLButtonElement;
    button.addEventListener("click", () => clicks.push(field.value));
    // jsdom's events are not trusted; the window's are.
    installKeysFirst(window, { untrustedToo: true });
  });
  afterEach(() => {
    resetKeysFirst();
    setBridge(null);
  });

  const key = (ch: string) => {
    passed += 1;
    field.dispatchEvent(new KeyboardEvent("keydown", { key: ch, bubbles: true }));
    field.value += ch;
  };

  it("acts on the whole text when keys were still on their way, and keeps them in the field", async () => {
    field.focus();
    key("/");
    key("t");
    passed += 3; // "mp" and one more, handed over but not yet seen
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    button.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true); // the focus stays in the field
    button.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 30));
    expect(clicks).toEqual([]);
    for (const ch of "mp/") {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: ch, bubbles: true }));
      field.value += ch;
    }
    await vi.waitFor(() => expect(clicks).toEqual(["/tmp/"]));
    // The focus went where the press would have put it, once the keys were in.
    expect(document.activeElement).toBe(button);
  });

  it("lets a click through at once when every key has arrived, and never holds one past its limit", async () => {
    field.focus();
    key("a");
    button.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(clicks).toEqual(["a"]));

    passed += 5; // never seen by the page
    const t0 = performance.now();
    button.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(clicks).toEqual(["a", "a"]), { timeout: 3000 });
    expect(performance.now() - t0).toBeLessThan(2500);
    // Those keys are not waited for a second time.
    button.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(clicks).toHaveLength(3), { timeout: 200 });
  });
});
