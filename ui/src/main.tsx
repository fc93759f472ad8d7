import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { initTranslations } from "./i18n";
import { AppShell } from "./shell/AppShell";
import { firstFacesLoaded } from "./shell/firstFaces";
import "./stores/connection";
import { useSettingsStore } from "./stores/settings";

// The persisted stores have read local storage by now (their modules restore
// themselves on import), so the chrome starts in the restored language.
void initTranslations(useSettingsStore.getState().language);

const root = document.getElementById("root");
if (!root) throw new Error("#root 엘리먼트를 찾을 수 없습니다");

void firstFacesLoaded(document.fonts).then(() =>
  createRoot(root).render(
    <StrictMode>
      <AppShell />
    </StrictMode>,
  ),
);
