import { useMemo, useState } from "react";

/**
 * The request panel's chosen symbol, by name, among the active preset's
 * symbols. When the symbols change (another preset, a reload) and the chosen
 * name is no longer among them, the choice goes back to direct entry: a select
 * showing nothing would hide which scale and unit, if any, the answer uses. The
 * fields the symbol filled in stay as they are.
 */
export function useChosenSymbol<S extends { name: string }>(symbols: readonly S[]) {
  const [name, setName] = useState<string | null>(null);
  // A preset may hold tens of thousands of symbols: looked up by name, not by a
  // walk through the list on every render. Of two symbols of one name the
  // first counts, as a walk would find it.
  const index = useMemo(() => {
    const m = new Map<string, S>();
    for (const s of symbols) if (!m.has(s.name)) m.set(s.name, s);
    return m;
  }, [symbols]);
  const symbol = name === null ? null : (index.get(name) ?? null);
  if (name !== null && symbol === null) setName(null);
  return { name: symbol === null ? null : name, symbol, choose: setName, byName: (n: string) => index.get(n) ?? null };
}
