import { Building } from "lucide-react";
import { useTranslation } from "../i18n";
import { openUrl } from "../ipc/window";
import { joinClasses, Tooltip } from "../kit";
import { useUiStore, type ViewId } from "../stores/ui";
import { MAKER_HOME_DOMAIN, MAKER_HOME_URL, MAKER_NAME } from "../product";
import { NAV_PAGES, preloadView, ViewTable } from "./views";

function PageButton({ id }: { id: ViewId }) {
  const { t } = useTranslation();
  const current = useUiStore((s) => s.view === id);
  const setView = useUiStore((s) => s.setView);
  const Icon = ViewTable[id].icon;
  return (
    <Tooltip content={t(`titlebar.view.${id}`)} side="right">
      <button
        type="button"
        data-view={id}
        aria-current={current ? "page" : undefined}
        onClick={() => setView(id)}
        // The page's module is on its way before the click lands.
        onPointerEnter={() => void preloadView(id).catch(() => undefined)}
        onFocus={() => void preloadView(id).catch(() => undefined)}
        className={joinClasses(
          "relative flex h-16 w-full flex-col items-center justify-center gap-1 transition-colors",
          current ? "bg-surface-2 text-primary" : "text-fg-faint hover:bg-surface-1 hover:text-fg-secondary",
        )}
      >
        {current && (
          <span className="accent-gradient-bg absolute top-1/2 left-0 h-7 w-[3px] -translate-y-1/2 rounded-r-full" />
        )}
        <Icon size={20} strokeWidth={current ? 2.4 : 1.8} />
        <span className="text-[10px] font-semibold">{t(`nav.${id}`)}</span>
      </button>
    </Tooltip>
  );
}

export function NavRail() {
  return (
    <nav className="flex w-[72px] shrink-0 flex-col border-r border-border-default bg-background">
      {NAV_PAGES.map((id) => (
        <PageButton key={id} id={id} />
      ))}
      <Tooltip content={`${MAKER_NAME} 홈페이지 (${MAKER_HOME_DOMAIN})`} side="right">
        <button
          type="button"
          data-testid="home-page-button"
          onClick={() => openUrl(MAKER_HOME_URL).catch(() => undefined)}
          className="flex h-16 w-full flex-col items-center justify-center gap-1 text-fg-faint transition-colors hover:bg-surface-1 hover:text-fg-secondary"
        >
          <Building size={20} strokeWidth={1.8} />
          <span className="text-[10px] font-semibold">{MAKER_NAME}</span>
        </button>
      </Tooltip>
      <div className="flex-1" />
      <PageButton id="settings" />
    </nav>
  );
}
