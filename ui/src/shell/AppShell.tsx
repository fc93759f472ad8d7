import { useEffect } from "react";
import { TooltipProvider } from "../kit";
import { PresetManager } from "../presets/PresetManager";
import { usePresetStore } from "../stores/presets";
import { useUiStore } from "../stores/ui";
import { useAppliedTheme } from "../theme/theme";
import { useAppliedLanguage } from "../i18n";
import { subscribeBackendEvents } from "./backendEvents";
import { DownloadNotice } from "./DownloadNotice";
import { NavRail } from "./NavRail";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { ViewTable } from "./views";

export function AppShell() {
  const view = useUiStore((s) => s.view);
  const Page = ViewTable[view].page;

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
      <PresetManager />
      <DownloadNotice />
    </TooltipProvider>
  );
}
