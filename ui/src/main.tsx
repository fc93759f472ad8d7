import "./shell/immediate";
import { installKeysFirst } from "./shell/keysFirst";
import "./connection/portsAtStart";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { AppShell } from "./shell/AppShell";
import { appStyleLoaded } from "./shell/appStyle";
import { firstFacesLoaded } from "./shell/firstFaces";
import "./connection/store";
import { usePortStore } from "./connection/portStore";
import "./stores/settings";

// The persisted stores have read local storage by now (their modules restore
// themselves on import), so the chrome starts in the restored language.
// Where the start-up's time goes, for the shell benchmark: the script has been
// read and run up to here; the render is asked for once the faces are in.
performance.mark("ostrada:evaluated");

// An earlier version kept a picture of the first view under this key.
try {
  localStorage.removeItem("ostrada-first-view");
} catch {
  // no storage: nothing was kept either
}

// Before anything can be typed: a click waits for the keys typed ahead of it.
installKeysFirst();

const root = document.getElementById("root");
if (!root) throw new Error("#root 엘리먼트를 찾을 수 없습니다");

// The first view's ports are waited for a little as well: drawn by the first
// commit, they spare the page a second render and frame when they come.
const PORTS_WAIT_MS = 150;
const portsListed = Promise.race([
  usePortStore.getState().atStart?.done,
  new Promise<void>((r) => setTimeout(r, PORTS_WAIT_MS)),
]);

// The root holds the skeleton of the first view (index.html) until the live
// page's first commit replaces it, so no frame shows both or neither. The
// faces are asked for once the whole sheet, which declares them all, is read.
void Promise.all([appStyleLoaded().then(() => firstFacesLoaded(document.fonts)), portsListed]).then(() => {
  performance.mark("ostrada:render");
  createRoot(root).render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  );
});
