import { StrictMode, useLayoutEffect } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { initTranslations } from "./i18n";
import { AppShell } from "./shell/AppShell";
import { firstFacesLoaded } from "./shell/firstFaces";
import { CAPTURE_DELAY_MS, captureFirstView, dropFirstView, entryScript } from "./shell/firstView";
import "./stores/connection";
import { useSettingsStore } from "./stores/settings";

// The persisted stores have read local storage by now (their modules restore
// themselves on import), so the chrome starts in the restored language.
void initTranslations(useSettingsStore.getState().language);

const root = document.getElementById("root");
if (!root) throw new Error("#root 엘리먼트를 찾을 수 없습니다");

// The stored picture of the first view, when one was drawn, goes in the
// commit that draws the live page, so no frame shows both or neither.
function PictureGone() {
  useLayoutEffect(dropFirstView, []);
  return null;
}

void firstFacesLoaded(document.fonts).then(() => {
  createRoot(root).render(
    <StrictMode>
      <PictureGone />
      <AppShell />
    </StrictMode>,
  );
  // A picture for the next start, once this one has settled.
  setTimeout(() => void captureFirstView(root, localStorage, entryScript()), CAPTURE_DELAY_MS);
});
