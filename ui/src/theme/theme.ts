import { useEffect } from "react";
import { setBackgroundColor } from "../ipc/window";
import { useSettingsStore, type ThemeSetting } from "../stores/settings";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

export type Palette = "dark" | "gray" | "light";

export function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(DARK_QUERY).matches
    : false;
}

/** "system" follows the operating system's preference; it never picks gray. */
export function resolveTheme(theme: ThemeSetting, prefersDark: boolean = systemPrefersDark()): Palette {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme;
}

/** Light is the base palette: it is the root element without either class. */
export function applyTheme(palette: Palette, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", palette === "dark");
  root.classList.toggle("gray", palette === "gray");
}

export const THEME_CYCLE: Record<ThemeSetting, ThemeSetting> = {
  dark: "gray",
  gray: "light",
  light: "system",
  system: "dark",
};

/**
 * Has the shell paint the window in the palette's background, now and before
 * the page draws at the next start.
 */
export function tellBackground(theme: ThemeSetting, root: HTMLElement = document.documentElement): void {
  const color = getComputedStyle(root).getPropertyValue("--background").trim();
  if (/^#[0-9a-f]{6}$/i.test(color)) setBackgroundColor(color, theme).catch(() => undefined);
}

/** Keeps the root's palette in step with the setting and, for "system", with the OS. */
export function useAppliedTheme(): void {
  const theme = useSettingsStore((s) => s.theme);
  useEffect(() => {
    applyTheme(resolveTheme(theme));
    // Reading the palette's colour computes the style of the whole page: at
    // start, that of the first commit, ahead of its first frame and of what
    // changes before it. A frame later it is computed already.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => tellBackground(theme), 0)));
    const stop = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
    if (theme !== "system" || typeof window.matchMedia !== "function") return stop;
    const query = window.matchMedia(DARK_QUERY);
    const follow = (e: MediaQueryListEvent) => {
      applyTheme(resolveTheme("system", e.matches));
      tellBackground(theme);
    };
    query.addEventListener("change", follow);
    return () => {
      stop();
      query.removeEventListener("change", follow);
    };
  }, [theme]);
}
