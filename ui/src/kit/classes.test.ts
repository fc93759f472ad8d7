import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { compile } from "tailwindcss";
import { twMerge } from "tailwind-merge";
import { describe, expect, it } from "vitest";
import { joinClasses } from "./classes";

const SRC = join(__dirname, "..");

// Every word of the interface's sources that could be a class (the table's own aside).
function sourceWords(): string[] {
  const words = new Set<string>();
  const walk = (dir: string) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, e.name);
      if (e.isDirectory()) walk(path);
      else if (/\.tsx?$/.test(e.name) && !e.name.includes(".test.") && path !== join(__dirname, "classes.ts"))
        for (const m of readFileSync(path, "utf8").matchAll(/"([^"\n]*)"|`([^`]*)`/g))
          for (const w of (m[1] ?? m[2]).split(/\s+/)) if (/^[!\-\w[\]:/.%#(),&>*=@'+]+$/.test(w) && /[a-z]/.test(w)) words.add(w);
    }
  };
  walk(SRC);
  return [...words].sort();
}

// Of those, the ones that the style sheet (utilities and the interface's own) gives rules to.
async function styledClasses(): Promise<string[]> {
  const require = createRequire(import.meta.url);
  const styles = join(SRC, "styles");
  const compiler = await compile(readFileSync(join(styles, "index.css"), "utf8"), {
    base: styles,
    loadStylesheet: async (id, from) => {
      const path = id === "tailwindcss" ? require.resolve("tailwindcss/index.css") : resolve(from, id);
      return { path, base: dirname(path), content: readFileSync(path, "utf8") };
    },
  });
  let size = compiler.build([]).length;
  return sourceWords().filter((w) => {
    const grown = compiler.build([w]).length;
    const styled = grown !== size;
    size = grown;
    return styled;
  });
}

describe("joinClasses", () => {
  it("joins as the general class-merging library does, for every pair of the interface's classes", async () => {
    const classes = await styledClasses();
    expect(classes).toContain("px-2");
    const wrong: string[] = [];
    for (const a of classes)
      for (const b of classes) {
        const want = twMerge(a, b);
        const got = joinClasses(a, b);
        if (got !== want) wrong.push(`${a} + ${b}: ${got} (want ${want})`);
      }
    expect(wrong.slice(0, 60)).toEqual([]);
  });
});
