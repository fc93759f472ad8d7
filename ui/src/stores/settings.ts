import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { windowLook } from "../ipc/window";

export type ThemeSetting = "dark" | "gray" | "light" | "system";
export type Language = "ko" | "en" | "ja";

export const THEME_SETTINGS: readonly ThemeSetting[] = ["dark", "gray", "light", "system"];
export const LANGUAGES: readonly Language[] = ["ko", "en", "ja"];

export const MIN_LOG_LINES = 100;
/**
 * The most lines a session's log keeps. Its rows are 22 px high in one scroll
 * box, and the web engine lays out no box taller than 2^25 px (33,554,431):
 * past about 1,525,000 lines the newest could not be scrolled to. A million
 * lines stay well inside, and their entries take a few hundred MB of the page.
 */
export const MAX_LOG_LINES = 1_000_000;
export const MIN_WATCH_INTERVAL_MS = 50;
export const MIN_REPEAT_INTERVAL_MS = 10;

export interface SettingsState {
  theme: ThemeSetting;
  language: Language;
  maxLogLines: number;
  watchIntervalMs: number;
  repeatIntervalMs: number;
}

export interface SettingsStore extends SettingsState {
  setTheme: (theme: ThemeSetting) => void;
  setLanguage: (language: Language) => void;
  setMaxLogLines: (n: number) => void;
  setWatchIntervalMs: (ms: number) => void;
  setRepeatIntervalMs: (ms: number) => void;
  /** Every setting back to its default (a Settings page that cannot be drawn). */
  reset: () => void;
}

export const SETTINGS_KEY = "ostrada-settings";

export const DEFAULT_SETTINGS: SettingsState = {
  theme: "dark",
  language: "ko",
  maxLogLines: 10000,
  watchIntervalMs: 1000,
  repeatIntervalMs: 1000,
};

/** The log's cap within its bounds. */
export const logLines = (n: number): number => Math.min(MAX_LOG_LINES, Math.max(MIN_LOG_LINES, n));

// The theme comes from the shell's record of the window's look when it keeps
// one: the window was painted from it, and the two records are written apart
// (a program killed between the writes would start light and turn dark).
function restoredTheme(stored: unknown, fallback: ThemeSetting): ThemeSetting {
  const isTheme = (t: unknown): t is ThemeSetting => THEME_SETTINGS.includes(t as ThemeSetting);
  const look = windowLook()?.theme;
  if (isTheme(look)) return look;
  return isTheme(stored) ? stored : fallback;
}

// A record edited by hand or written by another version may hold anything; a
// field that is not of its kind keeps the default instead of breaking the page.
function restore(stored: unknown, current: SettingsStore): SettingsStore {
  if (!stored || typeof stored !== "object") return current;
  const s = stored as Record<string, unknown>;
  const number = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
  return {
    ...current,
    theme: restoredTheme(s.theme, current.theme),
    language: LANGUAGES.includes(s.language as Language) ? (s.language as Language) : current.language,
    maxLogLines: logLines(number(s.maxLogLines, current.maxLogLines)),
    watchIntervalMs: Math.max(MIN_WATCH_INTERVAL_MS, number(s.watchIntervalMs, current.watchIntervalMs)),
    repeatIntervalMs: Math.max(MIN_REPEAT_INTERVAL_MS, number(s.repeatIntervalMs, current.repeatIntervalMs)),
  };
}

export const useSettingsStore = create<SettingsStore>()(
  persist(
    (set) => ({
      ...DEFAULT_SETTINGS,
      // With no record of its own stored yet, the page still starts in the window's look.
      theme: restoredTheme(undefined, DEFAULT_SETTINGS.theme),
      setTheme: (theme) => set({ theme }),
      setLanguage: (language) => set({ language }),
      setMaxLogLines: (n) => set({ maxLogLines: logLines(n) }),
      setWatchIntervalMs: (ms) => set({ watchIntervalMs: Math.max(MIN_WATCH_INTERVAL_MS, ms) }),
      setRepeatIntervalMs: (ms) => set({ repeatIntervalMs: Math.max(MIN_REPEAT_INTERVAL_MS, ms) }),
      reset: () => set(DEFAULT_SETTINGS),
    }),
    {
      name: SETTINGS_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: ({ theme, language, maxLogLines, watchIntervalMs, repeatIntervalMs }) => ({
        theme,
        language,
        maxLogLines,
        watchIntervalMs,
        repeatIntervalMs,
      }),
      merge: restore,
    },
  ),
);
