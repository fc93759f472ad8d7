import { describe, expect, it } from "vitest";
import { translationTables } from "./tables";

const keysOf = (o: object, prefix = ""): string[] =>
  Object.entries(o).flatMap(([k, v]) => (typeof v === "object" ? keysOf(v, `${prefix}${k}.`) : [`${prefix}${k}`]));

describe("translation tables", () => {
  it("the three languages carry the same 27 keys", () => {
    const ko = keysOf(translationTables.ko).sort();
    expect(ko).toHaveLength(27);
    expect(keysOf(translationTables.en).sort()).toEqual(ko);
    expect(keysOf(translationTables.ja).sort()).toEqual(ko);
  });
});
