import { useSettingsStore, type Language } from "../stores/settings";
import { translationTables } from "./tables";

// The chrome's few texts are looked up here, in the language of the settings
// store: a translation library cost the start-up script a tenth of its size
// for what is a table look-up and one placeholder.

export const FALLBACK_LANGUAGE: Language = "ko";

type Vars = Record<string, string | number>;
type Table = { readonly [key: string]: string | Table };

const PLACEHOLDER = /\{\{\s*(\w+)\s*\}\}/g;

function lookUp(table: Table, key: string): string | undefined {
  let at: string | Table | undefined = table;
  for (const part of key.split(".")) {
    if (typeof at !== "object") return undefined;
    at = at[part];
  }
  return typeof at === "string" ? at : undefined;
}

/**
 * The text of `key` (its group and name joined by points) in `language`, or
 * in Korean when that language lacks it, or the key itself when none has it.
 * {{name}} is replaced by the value of `vars.name`, as it is (no escaping).
 */
export function translate(language: Language, key: string, vars?: Vars): string {
  const text = lookUp(translationTables[language] ?? {}, key) ?? lookUp(translationTables[FALLBACK_LANGUAGE], key) ?? key;
  if (!vars) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => (name in vars ? String(vars[name]) : whole));
}

/** The chrome's look-up in the current language; a component using it follows every change of the setting. */
export function useTranslation(): { t: (key: string, vars?: Vars) => string; language: Language } {
  const language = useSettingsStore((s) => s.language);
  return { t: (key, vars) => translate(language, key, vars), language };
}
