#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace ostrada {

namespace {

std::string js_string(std::string_view s) {
    return nlohmann::json(std::string(s)).dump();
}

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
    // The key lives only inside this closure; a script message that does not
    // come through invoke() does not carry it.
    std::string s = "(() => {\n\"use strict\";\nconst KEY = " + js_string(invoke_key) +
                    ";\nconst HANDLER = " + js_string(kMessageHandler) +
                    ";\nconst DELIVERED = " + js_string(kDeliveredCommand) + ";\n";
    s += R"JS(
const post = window.webkit.messageHandlers[HANDLER].postMessage.bind(window.webkit.messageHandlers[HANDLER]);
const listeners = new Map();
let nextHandler = 1;

function invoke(cmd, args) {
  let text;
  try {
    text = JSON.stringify({ key: KEY, cmd: String(cmd), args: args === undefined ? {} : args });
  } catch (e) {
    return Promise.reject(String(e && e.message ? e.message : e));
  }
  return post(text).then((reply) => {
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  }, (e) => { throw String(e && e.message ? e.message : e); });
}

// The shell sends the next batch of events once this page says it took the
// last one: after its next frame, a turn of its timers and at least GAP_MS
// since the last batch, so that a flood leaves the page its frames, input
// and timers (what waits meanwhile reaches it folded). A hidden page may get
// no frame for a long time: then it answers after a while anyway.
const GAP_MS = 100;
let answering = false;
let lastBatch = 0;
function tookBatch() {
  if (answering) return;
  answering = true;
  const took = performance.now();
  let sent = false;
  const send = () => {
    if (sent) return;
    sent = true;
    answering = false;
    lastBatch = took;
    post(JSON.stringify({ key: KEY, cmd: DELIVERED, args: {} })).catch(() => {});
  };
  requestAnimationFrame(() => setTimeout(send, Math.max(0, lastBatch + GAP_MS - performance.now())));
  setTimeout(send, 250);
}

function deliver(batch) {
  for (const [event, payload] of batch) {
    const handlers = listeners.get(event);
    if (!handlers) continue;
    for (const fn of Array.from(handlers.values())) {
      try { fn({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  tookBatch();
}

async function listen(event, handler) {
  event = String(event);
  const id = nextHandler++;
  let handlers = listeners.get(event);
  if (!handlers) listeners.set(event, handlers = new Map());
  handlers.set(id, handler);
  try {
    await invoke("event:listen", { event, handler: id });
  } catch (e) {
    handlers.delete(id);
    throw e;
  }
  return () => {
    if (handlers.delete(id)) invoke("event:unlisten", { event, handler: id }).catch(() => {});
  };
}

function emit(event, payload) {
  return invoke("event:emit", { event: String(event), payload: payload === undefined ? null : payload });
}

Object.defineProperty(window, "__OSTRADA__", { value: Object.freeze({ invoke, listen, emit }) });
Object.defineProperty(window, "__OSTRADA_DELIVER__", { value: deliver });
})();
)JS";
    return s;
}

std::string window_look_script(std::string_view background, const std::string* theme) {
    return "Object.defineProperty(window, \"__OSTRADA_WINDOW__\", { value: Object.freeze({ background: " +
           js_string(background) + ", theme: " + (theme ? js_string(*theme) : std::string("null")) +
           " }) });\n";
}

std::string drag_region_script() {
    // A press right on a marked element (not on what it contains) moves the
    // window, but only once the pointer has travelled a few pixels with the
    // button held: a move hands the pointer to the window manager, which then
    // keeps the second press of a double click from ever reaching the page.
    // So a double click, which does not travel, maximizes or restores.
    return "(() => {\nconst ATTR = " + js_string(kDragRegionAttribute) + ";\n" + R"JS(
const THRESHOLD = 4;
let press = null;
document.addEventListener("mousedown", (e) => {
  press = null;
  if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(ATTR)) return;
  e.preventDefault();
  if (e.detail === 2) window.__OSTRADA__.invoke("window:internal_toggle_maximize").catch(() => {});
  else if (e.detail === 1) press = { x: e.screenX, y: e.screenY };
});
document.addEventListener("mousemove", (e) => {
  if (!press) return;
  if (!(e.buttons & 1)) {
    press = null;
    return;
  }
  if (Math.abs(e.screenX - press.x) < THRESHOLD && Math.abs(e.screenY - press.y) < THRESHOLD) return;
  press = null;
  window.__OSTRADA__.invoke("window:start_dragging").catch(() => {});
});
document.addEventListener("mouseup", () => {
  press = null;
});
})();
)JS";
}

std::string opener_script() {
    // Links meant for another window (target _blank, or ctrl/shift held) to a
    // web, mail or telephone address go to the system's handler.
    return R"JS((() => {
const SCHEMES = ["http:", "https:", "mailto:", "tel:"];
window.addEventListener("click", (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
  if (!link) return;
  if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
  let url;
  try { url = new URL(link.href, window.location.href); } catch { return; }
  if (!SCHEMES.includes(url.protocol)) return;
  e.preventDefault();
  window.__OSTRADA__.invoke("opener:open_url", { url: url.href }).catch(() => {});
});
})();
)JS";
}

std::string dialog_script() {
    // alert() shows a native box and returns at once; confirm() answers with
    // a promise of the operator's choice.
    return R"JS((() => {
const text = (m) => (m === undefined ? "" : String(m));
window.alert = (message) => {
  window.__OSTRADA__.invoke("dialog:message", { message: text(message) }).catch(() => {});
};
window.confirm = (message) =>
  window.__OSTRADA__.invoke("dialog:message", { message: text(message), buttons: "okCancel" });
})();
)JS";
}

}  // namespace ostrada
