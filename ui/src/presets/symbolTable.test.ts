import { describe, expect, it } from "vitest";
import { duplicateSymbolNames, moveSymbol, nameIsInvalid, patchSymbol, removeSymbol } from "./symbolTable";

describe("symbol table edits", () => {
  it("patches one entry: a record keeps its unknown keys, anything else becomes the protocol's symbol", () => {
    const list: unknown[] = [{ name: "A", extra: 1 }, "junk", null, 7];
    const cases: [number, boolean, object][] = [
      [0, false, { name: "A", extra: 1, unit: "bar" }],
      [1, false, { name: "", address: 0, functionCode: 3, dataType: "uint16", count: 1, scale: 1, unit: "bar", watch: false }],
      [2, true, { name: "", device: "", dataType: "word", watch: false, unit: "bar" }],
    ];
    for (const [index, cnet, expected] of cases) {
      const next = patchSymbol(list, index, { unit: "bar" }, cnet);
      expect(next[index]).toEqual(expected);
      // The other entries are the same objects, and the list given is untouched.
      expect(next.filter((_, i) => i !== index)).toEqual(list.filter((_, i) => i !== index));
      expect(list).toEqual([{ name: "A", extra: 1 }, "junk", null, 7]);
    }
  });

  it("moves within the list only, and removes by position", () => {
    const list = ["a", "b", "c"];
    expect(moveSymbol(list, 0, 1)).toEqual(["b", "a", "c"]);
    expect(moveSymbol(list, 2, -1)).toEqual(["a", "c", "b"]);
    expect(moveSymbol(list, 0, -1)).toBeNull();
    expect(moveSymbol(list, 2, 1)).toBeNull();
    expect(moveSymbol(list, 5, -1)).toBeNull();
    expect(removeSymbol(list, 1)).toEqual(["a", "c"]);
    expect(list).toEqual(["a", "b", "c"]);
  });

  it("marks empty names and names shared after trimming; entries without a name count as empty", () => {
    const list: unknown[] = [{ name: "T" }, { name: " T " }, { name: "  " }, 42, { name: "U" }];
    const duplicates = duplicateSymbolNames(list);
    expect([...duplicates]).toEqual(["T"]);
    expect(list.map((s) => nameIsInvalid(s, duplicates))).toEqual([true, true, true, true, false]);
  });
});
