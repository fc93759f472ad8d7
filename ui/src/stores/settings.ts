import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

export type ThemeSetting = "dark" | "gray" | "light" | "system";
export type Language = "ko" | "en" | "ja";

export const THEME_SETTINGS: readonly ThemeSetting[] = ["dark", "gray", "light", "system"];
export const LANGUAGES: readonly Language[] = ["ko", "en", "ja"];

export const MIN_LOG_LINES = 100;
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

// A record edited by hand or written by another version may hold anything; a
// field that is not of its kind keeps the default instead of breaking the page.
function restore(stored: unknown, current: SettingsStore): SettingsStore {
  if (!stored || typeof stored !== "object") return current;
  const s = stored as Record<string, unknown>;
  const number = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
  return {
    ...current,
    theme: THEME_SETTINGS.includes(s.theme as ThemeSetting) ? (s.theme as ThemeSetting) : current.theme,
    language: LANGUAGES.includes(s.language as Language) ? (s.language as Language) : current.language,
    maxLogLines: Math.max(MIN_LOG_LINES, number(s.maxLogLines, current.maxLogLines)),
    watchIntervalMs: Math.max(MIN_WATCH_INTERVAL_MS, number(s.watchIntervalMs, current.watchIntervalMs)),
    repeatIntervalMs: Math.max(MIN_REPEAT_INTERVAL_MS, number(s.repeatIntervalMs, current.repeatIntervalMs)),
  };
}

export const useSettingsStore = create<SettingsStore>()(
  persist(
    (set) => ({
      ...DEFAULT_SETTINGS,
      setTheme: (theme) => set({ theme }),
      setLanguage: (language) => set({ language }),
      setMaxLogLines: (n) => set({ maxLogLines: Math.max(MIN_LOG_LINES, n) }),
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
