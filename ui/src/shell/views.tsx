import { Cable, Cpu, FileCode, Network, Settings, type LucideIcon } from "lucide-react";
import { createElement, useEffect, type ComponentType, type FunctionComponent } from "react";
import { ModbusRtuPage } from "../pages/modbus/ModbusRtuPage";
import { useConnectionStore } from "../connection/store";
import { usePresetStore } from "../presets/store";
import { useSettingsStore } from "../stores/settings";
import type { ViewId } from "../stores/ui";
import { usePageModuleStore, type PageLoader } from "./pageModules";

/** A page whose module is fetched when it is first shown (or asked for sooner). */
export interface LazyPage extends FunctionComponent {
  /** Fetches the page's module; resolves at once when it is already here. */
  preload: () => Promise<void>;
}

export interface ViewEntry {
  icon: LucideIcon;
  page: ComponentType;
  /** Puts back what the page stores, for a page that could not be drawn. */
  reset: () => void;
}

// A protocol page draws from its connection record and its active preset.
const resetProtocolPage = (page: "rtu" | "tcp" | "cnet", protocol: "modbus_rtu" | "modbus_tcp" | "ls_cnet") => () => {
  useConnectionStore.getState().reset(page);
  usePresetStore.getState().setActive(protocol, null);
};

/**
 * Wraps a dynamic import of a page, named for the page-module store that
 * keeps what has arrived. Until the module is here the page draws nothing (a
 * quiet, empty area for the few ms the fetch takes); once it is, the page
 * renders at once, so a preloaded page shows no gap at all. It does not
 * suspend: React holds a revealed Suspense boundary back for some 300 ms,
 * which would make every first showing that slow.
 */
export function lazyPage(name: string, load: PageLoader): LazyPage {
  const preload = () => usePageModuleStore.getState().fetch(name, load);
  const Page: FunctionComponent = () => {
    const loaded = usePageModuleStore((s) => s.loaded[name]);
    useEffect(() => {
      // A failed fetch leaves the area empty; the next showing fetches again.
      if (!loaded) preload().catch(() => undefined);
    }, [loaded]);
    return loaded ? createElement(loaded) : null;
  };
  Page.displayName = name;
  return Object.assign(Page, { preload });
}

const isLazy = (page: ComponentType): page is LazyPage => "preload" in page;

/** Starts fetching a view's page, e.g. when the pointer reaches its button. */
export function preloadView(id: ViewId): Promise<void> {
  const page = ViewTable[id].page;
  return isLazy(page) ? page.preload() : Promise.resolve();
}

/** Fetches every lazily loaded page (tests that switch views synchronously). */
export function preloadAllViews(): Promise<void> {
  return Promise.all((Object.keys(ViewTable) as ViewId[]).map(preloadView)).then(() => undefined);
}

// Which page fills the main area for each view. Only the first view is in the
// start-up script; every other page (and what only it needs) is its own module,
// fetched when first shown.
export const ViewTable: Record<ViewId, ViewEntry> = {
  modbus_rtu: { icon: Cable, page: ModbusRtuPage, reset: resetProtocolPage("rtu", "modbus_rtu") },
  modbus_tcp: {
    icon: Network,
    page: lazyPage("ModbusTcpPage", () => import("../pages/modbus/ModbusTcpPage").then((m) => m.ModbusTcpPage)),
    reset: resetProtocolPage("tcp", "modbus_tcp"),
  },
  ls_cnet: {
    icon: Cpu,
    page: lazyPage("LsCnetPage", () => import("../pages/cnet/LsCnetPage").then((m) => m.LsCnetPage)),
    reset: resetProtocolPage("cnet", "ls_cnet"),
  },
  // The runner keeps its text in the page itself: drawing it again starts it afresh.
  script: { icon: FileCode, page: lazyPage("ScriptRunnerPage", () => import("../pages/script/ScriptRunnerPage").then((m) => m.ScriptRunnerPage)), reset: () => undefined },
  settings: {
    icon: Settings,
    page: lazyPage("SettingsPage", () => import("../pages/settings/SettingsPage").then((m) => m.SettingsPage)),
    reset: () => useSettingsStore.getState().reset(),
  },
};

export const NAV_PAGES: readonly ViewId[] = ["modbus_rtu", "modbus_tcp", "ls_cnet", "script"];
