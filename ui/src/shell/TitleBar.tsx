import { Contrast, Minus, Monitor, Moon, Square, Sun, X, type LucideIcon } from "lucide-react";
import { useTranslation } from "../i18n";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../ipc/window";
import { IconButton } from "../kit";
import { useSettingsStore, type ThemeSetting } from "../stores/settings";
import { useUiStore } from "../stores/ui";
import { THEME_CYCLE } from "../theme/theme";
import { DRAG_REGION_ATTRIBUTE } from "./dragRegion";
import { PRODUCT_NAME } from "../product";

const THEME_ICONS: Record<ThemeSetting, LucideIcon> = { dark: Moon, gray: Contrast, light: Sun, system: Monitor };

const drag = { [DRAG_REGION_ATTRIBUTE]: "" };
const ignore = () => undefined;

export function TitleBar() {
  const { t } = useTranslation();
  const view = useUiStore((s) => s.view);
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const ThemeIcon = THEME_ICONS[theme];

  return (
    <header
      {...drag}
      className="flex h-10 shrink-0 items-center gap-3 border-b border-border-default bg-titlebar pr-2 pl-4 backdrop-blur-xl"
    >
      <div {...drag} className="flex h-full items-center gap-2.5">
        <span className="accent-gradient-bg flex h-5 w-5 items-center justify-center rounded-[6px] text-[11px] font-bold text-primary-fg">
          {PRODUCT_NAME[0]}
        </span>
        <span className="accent-gradient-text text-[13px] font-bold tracking-tight">{PRODUCT_NAME}</span>
        <span className="text-fg-faint">/</span>
        <span className="text-[12px] font-medium text-fg-secondary" data-testid="view-title">
          {t(`titlebar.view.${view}`)}
        </span>
      </div>
      <div {...drag} className="h-full flex-1" />
      <div className="flex items-center gap-1">
        <IconButton
          size="sm"
          label={t(`titlebar.theme.${theme}`)}
          tooltipSide="bottom"
          data-testid="theme-button"
          data-theme={theme}
          onClick={() => setTheme(THEME_CYCLE[theme])}
        >
          <ThemeIcon size={15} />
        </IconButton>
        <span className="mx-1 h-4 w-px bg-border-strong" aria-hidden />
        <IconButton
          size="sm"
          label={t("titlebar.minimize")}
          tooltipSide="bottom"
          data-testid="minimize-button"
          onClick={() => minimizeWindow().catch(ignore)}
        >
          <Minus size={15} />
        </IconButton>
        <IconButton
          size="sm"
          label={t("titlebar.maximize")}
          tooltipSide="bottom"
          data-testid="maximize-button"
          onClick={() => toggleMaximizeWindow().catch(ignore)}
        >
          <Square size={12} />
        </IconButton>
        <IconButton
          size="sm"
          label={t("titlebar.close")}
          tooltipSide="bottom"
          data-testid="close-button"
          className="hover:bg-danger hover:text-primary-fg"
          onClick={() => closeWindow().catch(ignore)}
        >
          <X size={15} />
        </IconButton>
      </div>
    </header>
  );
}
