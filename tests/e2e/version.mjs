// The program's version as the project states it (the top-level CMakeLists.txt).
import { readFileSync } from "node:fs";

const cmake = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
const m = /^project\(\s*ostrada\s+VERSION\s+([0-9][0-9.]*)/m.exec(cmake);
if (!m) throw new Error("CMakeLists.txt: no project version");
export const PROJECT_VERSION = m[1];
