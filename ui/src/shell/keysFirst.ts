import { keysPassed } from "../ipc/window";

// The window hands the page its key presses one at a time, each once the page
// has taken the one before, but a click goes its own way: on a busy machine a
// click on "연결" right after typing reached the page while most of the keys
// were still waiting, the connect used the text as it stood ("/tmp"), and the
// rest of the keys went to the button the press had focused. So, shortly
// after a key, a press on a control keeps the focus where the keys go, and
// its click is held until the page has seen as many key presses as the window
// handed over; then it is given to the control again, which acts on the
// fields as they now read.

const CONTROLS = 'button, [role="button"], [role="tab"], [role="switch"], [role="checkbox"], [role="menuitem"], input[type="checkbox"], label';
// Typing that ended longer ago than this has long reached the page.
const RECENT_KEY_MS = 3000;
// However the counts disagree (keys handed over before this page listened),
// a click is held no longer than this once no key has come for a while, and
// never longer than the second limit while keys still come.
const STALL_MS = 1000;
const MAX_HOLD_MS = 10000;

let seen = 0;
let lastKeyAt = -Infinity;
const replayed = new WeakSet<Event>();
// Clicks made by the page's own code (a download's link) are not the operator's.
let trustedOnly = true;

const typing = () => performance.now() - lastKeyAt < RECENT_KEY_MS;
const controlOf = (target: EventTarget | null): Element | null =>
  target instanceof Element ? target.closest(CONTROLS) : null;
const isTextField = (el: Element | null): boolean =>
  el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit"].includes(el.type));

/** Resolves once the page has seen every key press the window handed over (or the hold's limit passed). */
export async function keysArrived(passed: () => Promise<number> = keysPassed): Promise<void> {
  const deadline = performance.now() + MAX_HOLD_MS;
  let wanted: number;
  try {
    wanted = await passed();
  } catch {
    return; // a shell that cannot say: nothing to wait for
  }
  // On a loaded machine the keys come slowly but steadily: the wait lasts as long as they come.
  for (let now = performance.now(); seen < wanted && now < deadline && now - Math.max(lastKeyAt, deadline - MAX_HOLD_MS) < STALL_MS; now = performance.now())
    await new Promise((r) => setTimeout(r, 5));
  // Keys the page never saw as such (typed before it listened) are not waited for again.
  seen = Math.max(seen, wanted);
}

function onKeyDown() {
  seen += 1;
  lastKeyAt = performance.now();
}

// The control whose press kept the focus in the field; it takes the focus once the keys are in.
let focusLater: Element | null = null;

function onPointerDown(e: MouseEvent) {
  // The keys still on their way go to the field they were typed into, not to the control.
  const control = controlOf(e.target);
  if (typing() && control && isTextField(document.activeElement)) {
    e.preventDefault();
    focusLater = control;
  }
}

function onClick(e: MouseEvent) {
  if (replayed.has(e) || !typing() || (trustedOnly && !e.isTrusted)) return;
  const target = e.target;
  if (!(target instanceof Element) || !controlOf(target)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const focus = focusLater;
  focusLater = null;
  void keysArrived().then(() => {
    if (!target.isConnected) return;
    // The focus moves as the press would have moved it: a field that keeps
    // its entry until it is left (a bound number) has it before the click.
    if (focus instanceof HTMLElement && focus.isConnected) focus.focus({ preventScroll: true });
    const again = new MouseEvent("click", e);
    replayed.add(again);
    target.dispatchEvent(again);
  });
}

let installed = false;

/** Counts the page's key presses and holds a click on a control behind the keys typed before it. */
export function installKeysFirst(target: Window = window, { untrustedToo = false } = {}) {
  if (installed) return;
  installed = true;
  trustedOnly = !untrustedToo;
  target.addEventListener("keydown", onKeyDown, true);
  target.addEventListener("mousedown", onPointerDown, true);
  target.addEventListener("click", onClick, true);
}

/** For tests: the count and the clock start again. */
export function resetKeysFirst(target: Window = window) {
  target.removeEventListener("keydown", onKeyDown, true);
  target.removeEventListener("mousedown", onPointerDown, true);
  target.removeEventListener("click", onClick, true);
  installed = false;
  seen = 0;
  lastKeyAt = -Infinity;
}
