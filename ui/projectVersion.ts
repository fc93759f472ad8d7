import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The program's version is written once, as the project's version in the
// top-level CMakeLists.txt; the page is built with it.
export function projectVersion(): string {
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const m = /^project\(\s*ostrada\s+VERSION\s+([0-9][0-9.]*)/m.exec(cmake);
  if (!m) throw new Error("CMakeLists.txt: no project version");
  return m[1];
}

export const versionDefine = { __OSTRADA_VERSION__: JSON.stringify(projectVersion()) };
