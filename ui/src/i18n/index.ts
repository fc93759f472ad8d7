import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { useEffect } from "react";
import { useSettingsStore, type Language } from "../stores/settings";
import { translationTables } from "./tables";

/** Called once at start with the restored language; the chrome follows `changeLanguage` from then on. */
export function initTranslations(language: Language) {
  return i18next.use(initReactI18next).init({
    resources: {
      ko: { translation: translationTables.ko },
      en: { translation: translationTables.en },
      ja: { translation: translationTables.ja },
    },
    lng: language,
    fallbackLng: "ko",
    interpolation: { escapeValue: false },
    initAsync: false,
  });
}

export { i18next };

/** Switches the chrome's language whenever the setting changes. */
export function useAppliedLanguage(): void {
  const language = useSettingsStore((s) => s.language);
  useEffect(() => {
    if (i18next.language !== language) void i18next.changeLanguage(language);
  }, [language]);
}
