import { useState } from "react";

/**
 * The request panel's chosen symbol, by name, among the active preset's
 * symbols. When the symbols change (another preset, a reload) and the chosen
 * name is no longer among them, the choice goes back to direct entry: a select
 * showing nothing would hide which scale and unit, if any, the answer uses. The
 * fields the symbol filled in stay as they are.
 */
export function useChosenSymbol<S extends { name: string }>(symbols: readonly S[]) {
  const [name, setName] = useState<string | null>(null);
  const symbol = name === null ? null : (symbols.find((s) => s.name === name) ?? null);
  if (name !== null && symbol === null) setName(null);
  return { name: symbol === null ? null : name, symbol, choose: setName };
}
