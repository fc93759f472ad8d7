import { useEffect, useState, type ReactNode } from "react";
import { Dialog, TooltipProvider, ViewBoundary } from "../kit";
import { usePresetStore } from "../presets/store";
import { useUiStore } from "../stores/ui";
import { useAppliedTheme } from "../theme/theme";
import { subscribeBackendEvents } from "../connection/backendEvents";
import { usePortStore } from "../connection/portStore";
import { DownloadNotice } from "./DownloadNotice";
import { NavRail } from "./NavRail";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { lazyPage, ViewTable } from "./views";

// The Preset Manager (and its editor, file and CSV code) is fetched when it is
// first opened; from then on it stays mounted, as before.
const PresetManager = lazyPage("PresetManager", () => import("../presets/PresetManager").then((m) => m.PresetManager));

export function AppShell() {
  const view = useUiStore((s) => s.view);
  const { page: Page, reset } = ViewTable[view];
  const closePresets = useUiStore((s) => s.closePresetManager);
  const presetsOpen = useUiStore((s) => s.presetManagerOpen);
  const [presetsWanted, setPresetsWanted] = useState(presetsOpen);
  if (presetsOpen && !presetsWanted) setPresetsWanted(true);

  useEffect(() => {
    // The page shown first has taken the start-up's port listing by now (its effects run before these).
    usePortStore.getState().forgetAtStart();
    void subscribeBackendEvents();
    void usePresetStore.getState().refresh();
  }, []);
  useAppliedTheme();

  return (
    <TooltipProvider>
      <div className="flex h-full w-full flex-col bg-background text-fg">
        <TitleBar />
        <div className="flex min-h-0 flex-1">
          <NavRail />
          {/* Contained, size included (its size comes from the frame): drawn on
              the CPU, a change inside that was laid out from the page's root
              repainted the whole width below it, 15-20 ms a frame. The page
              fills it as a grid's one cell: against a contained box that a
              flex row stretches, a page's percentage height is left
              unresolved when a layout starts inside it. */}
          <main
            className="grid min-w-0 flex-1 grid-cols-[minmax(0,1fr)] grid-rows-[minmax(0,1fr)] overflow-hidden p-4 [contain:strict]"
            data-view={view}
          >
            {/* Keyed by view: another page, or coming back, draws afresh. */}
            <ViewBoundary key={view} onReset={reset}>
              <Page />
            </ViewBoundary>
          </main>
        </div>
        <StatusBar />
      </div>
      {presetsWanted && (
        <ViewBoundary onReset={closePresets} resetLabel="닫기" frame={(content) => <PresetManagerFailed content={content} onClose={closePresets} />}>
          <PresetManager />
        </ViewBoundary>
      )}
      <DownloadNotice />
    </TooltipProvider>
  );
}

// The manager's own error stands where the dialog was, so that it can still be closed.
function PresetManagerFailed({ content, onClose }: { content: ReactNode; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} size="md" title="프리셋 매니저">
      {content}
    </Dialog>
  );
}
