import { useMemo, useState } from "react";
import type { SelectOption } from "../../kit";

/** The symbol list's first option: no symbol, the fields as typed. */
export const MANUAL_OPTION: SelectOption = { value: "__manual__", label: "직접 입력" };

const nameOf = (raw: unknown): string => {
  const name = typeof raw === "object" && raw !== null ? (raw as { name?: unknown }).name : undefined;
  return typeof name === "string" ? name : name === undefined || name === null ? "" : String(name);
};

/**
 * The request panel's chosen symbol, by name, among the active preset's
 * symbols as stored. When the symbols change (another preset, a reload) and
 * the chosen name is no longer among them, the choice goes back to direct
 * entry: a select showing nothing would hide which scale and unit, if any,
 * the answer uses. The fields the symbol filled in stay as they are.
 *
 * A preset may hold tens of thousands of symbols: the panel keeps their names
 * (the stored texts themselves) and reads a symbol only when it is chosen,
 * rather than a copy of every symbol for the page to hold. Of two symbols of
 * one name the first counts.
 */
export function useChosenSymbol<S>(stored: readonly unknown[], read: (raw: unknown) => S) {
  const names = useMemo(() => stored.map(nameOf), [stored]);
  const [name, setName] = useState<string | null>(null);
  const index = name === null ? -1 : names.indexOf(name);
  const symbol = useMemo(() => (index < 0 ? null : read(stored[index])), [stored, index, read]);
  if (name !== null && index < 0) setName(null);
  const byName = (n: string): S | null => {
    const i = names.indexOf(n);
    return i < 0 ? null : read(stored[i]);
  };
  return { names, name: index < 0 ? null : name, symbol, choose: setName, byName };
}
