import { useEffect, useState } from "react";
import { TooltipProvider } from "../kit";
import { usePresetStore } from "../stores/presets";
import { useUiStore } from "../stores/ui";
import { useAppliedTheme } from "../theme/theme";
import { useAppliedLanguage } from "../i18n";
import { subscribeBackendEvents } from "./backendEvents";
import { DownloadNotice } from "./DownloadNotice";
import { NavRail } from "./NavRail";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { lazyPage, ViewTable } from "./views";

// The Preset Manager (and its editor, file and CSV code) is fetched when it is
// first opened; from then on it stays mounted, as before.
const PresetManager = lazyPage(() => import("../presets/PresetManager").then((m) => m.PresetManager));

export function AppShell() {
  const view = useUiStore((s) => s.view);
  const Page = ViewTable[view].page;
  const presetsOpen = useUiStore((s) => s.presetManagerOpen);
  const [presetsWanted, setPresetsWanted] = useState(presetsOpen);
  if (presetsOpen && !presetsWanted) setPresetsWanted(true);

  useEffect(() => {
    void subscribeBackendEvents();
    void usePresetStore.getState().refresh();
  }, []);
  useAppliedTheme();
  useAppliedLanguage();

  return (
    <TooltipProvider>
      <div className="flex h-full w-full flex-col bg-background text-fg">
        <TitleBar />
        <div className="flex min-h-0 flex-1">
          <NavRail />
          <main className="min-w-0 flex-1 overflow-hidden p-4" data-view={view}>
            <Page />
          </main>
        </div>
        <StatusBar />
      </div>
      {presetsWanted && <PresetManager />}
      <DownloadNotice />
    </TooltipProvider>
  );
}
