import { describe, expect, it } from "vitest";
import { translate } from ".";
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

describe("translate", () => {
  const patched = { ...translationTables.ko.status };
  it.each([
    ["a key of the language", "en", "titlebar.close", undefined, translationTables.en.titlebar.close],
    ["the placeholder, as it is", "en", "status.clients", { count: "<2>" }, translationTables.en.status.clients.replace("{{count}}", "<2>")],
    ["Korean's placeholder", "ko", "status.clients", { count: 3 }, patched.clients.replace("{{count}}", "3")],
    ["a group, not a text: the key", "ja", "titlebar.view", undefined, "titlebar.view"],
    ["an unknown key: the key", "en", "status.nothing", undefined, "status.nothing"],
    ["a missing value keeps its placeholder", "ko", "status.clients", {}, patched.clients],
  ] as const)("%s", (_, language, key, vars, expected) => {
    expect(translate(language, key, vars)).toBe(expected);
  });

  it("a language without the key falls back to Korean", () => {
    const en = translationTables.en.download as Record<string, string>;
    const kept = en.done;
    delete en.done;
    try {
      expect(translate("en", "download.done")).toBe(translationTables.ko.download.done);
    } finally {
      en.done = kept;
    }
  });
});
