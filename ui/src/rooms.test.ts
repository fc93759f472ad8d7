// @vitest-environment node
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { describe, expect, it } from "vitest";

// The rooms of the page from the ground up. A file may import from its own
// room or from one further down; the pages may also use each other, but no
// chain of imports may come back to where it started.
const ROOMS: readonly (readonly string[])[] = [
  ["ipc", "product"],
  ["codecs"],
  ["kit"],
  ["stores"],
  ["i18n", "theme"],
  ["connection"],
  ["log"],
  ["presets"],
  ["device"],
  ["scenario"],
  ["pages"],
  ["shell"],
  ["main"],
];

const SRC = join(dirname(new URL(import.meta.url).pathname));

/** The room of a file under src: its first folder, or its own name at the top. */
export function roomOf(file: string): string {
  const parts = file.split("/");
  return parts.length > 1 ? parts[0] : parts[0].replace(/\.tsx?$/, "");
}

function levelOf(room: string): number {
  const level = ROOMS.findIndex((rooms) => rooms.includes(room));
  if (level < 0) throw new Error(`the room "${room}" has no level`);
  return level;
}

/** The relative modules a source names in static, re-exporting and lazy imports. */
export function importsOf(source: string): string[] {
  const found: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']+)["']/gm;
  for (let m = pattern.exec(source); m; m = pattern.exec(source)) found.push(m[1]);
  return found;
}

function resolveModule(fromFile: string, spec: string): string | null {
  const base = normalize(join(dirname(fromFile), spec));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`])
    if (/\.tsx?$/.test(candidate) && existsSync(join(SRC, candidate)) && statSync(join(SRC, candidate)).isFile()) return candidate;
  return null;
}

function sourceFiles(dir = SRC): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(e.name) && !/\.(test|bench)\.tsx?$/.test(e.name) ? [relative(SRC, path)] : [];
  });
}

type Graph = Map<string, string[]>;

/** Edges that point from a room to one above it. */
export function climbing(graph: Graph): string[] {
  const out: string[] = [];
  for (const [from, tos] of graph)
    for (const to of tos) if (levelOf(roomOf(to)) > levelOf(roomOf(from))) out.push(`${from} -> ${to}`);
  return out;
}

/** One chain of imports that comes back to its start, or null when there is none. */
export function firstCircle(graph: Graph): string[] | null {
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    state.set(node, "open");
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") return [...path.slice(path.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    path.pop();
    state.set(node, "done");
    return null;
  };
  for (const node of graph.keys()) if (!state.has(node)) {
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

function pageGraph(): Graph {
  const graph: Graph = new Map();
  for (const file of sourceFiles()) {
    const targets = importsOf(readFileSync(join(SRC, file), "utf8"))
      .map((spec) => resolveModule(file, spec))
      .filter((t): t is string => t !== null);
    graph.set(file, targets);
  }
  return graph;
}

describe("the rooms of the page", () => {
  it("finds the imports of every form, and the circles and climbs of a small graph", () => {
    expect(
      importsOf(`import a from "./a";\nimport type { B } from "../b/b";\nexport { c } from "./c";\nconst P = lazy(() => import("../pages/p"));\nimport "./side.css";\nimport x from "react";`),
    ).toEqual(["./a", "../b/b", "./c", "../pages/p", "./side.css"]);
    const g: Graph = new Map([
      ["kit/a.ts", ["ipc/b.ts"]],
      ["ipc/b.ts", ["shell/c.ts"]],
      ["shell/c.ts", ["kit/a.ts"]],
    ]);
    expect(climbing(g)).toEqual(["ipc/b.ts -> shell/c.ts"]);
    expect(firstCircle(g)).toEqual(["kit/a.ts", "ipc/b.ts", "shell/c.ts", "kit/a.ts"]);
    expect(firstCircle(new Map([["a.ts", ["b.ts"]], ["b.ts", []]]))).toBeNull();
  });

  it("has no import that climbs to a higher room", () => {
    expect(climbing(pageGraph())).toEqual([]);
  });

  it("has no circle of imports", () => {
    expect(firstCircle(pageGraph())).toBeNull();
  });
});
