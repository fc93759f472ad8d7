// Cuts the embedded faces down to what the page shows and writes them, with
// the @font-face rules that load them, to src/styles/fonts/. Run it (npm run
// fonts) after adding a text whose characters the glyph test reports missing.
// Needs Debian's fonttools and brotli modules (python3-fonttools, python3-brotli).
//
// Whole blocks are kept where they are cheap or where text comes from outside
// the sources (the back end's Korean messages, names the operator types):
// ASCII and Latin-1, the common punctuation and symbol blocks, all 11,172
// Hangul syllables and the kana. Of the kanji only those the page uses.
// Hangul is split in two files: the syllables of the page's own texts, which
// the first view needs, and the rest, which loads only when one is shown.
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { uiCharacters } from "./ui-text.mjs";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(ui, "src/styles/fonts");
const nm = join(ui, "node_modules");
const PYTHON = process.env.FONTTOOLS_PYTHON ?? "/usr/bin/python3";

const SANS = join(nm, "pretendard/dist/web/variable/woff2/PretendardVariable.woff2");
const SANS_JP = join(nm, "pretendard-jp/dist/web/variable/woff2/PretendardJPVariable.woff2");
const MONO = join(nm, "@fontsource-variable/jetbrains-mono/files");

const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const BASE = [
  ...range(0x20, 0x7e), ...range(0xa0, 0xff), // ASCII, Latin-1
  ...range(0x2010, 0x205e), // dashes, quotes, bullets, ellipsis, per mille, primes
  0x20a9, 0x20ac, 0x2116, 0x2122, // won, euro, numero, trade mark
  ...range(0x2190, 0x21ff), // arrows
  ...range(0x2212, 0x2215), 0x2248, 0x2260, 0x2264, 0x2265, 0x221e, // minus, approx, not equal, bounds, infinity
  ...range(0x2500, 0x257f), // box drawing
  ...range(0x25a0, 0x25ff), // geometric shapes
];
const HANGUL = range(0xac00, 0xd7a3);
const JAMO = range(0x3131, 0x318e);
const KANA = [...range(0x3000, 0x303f), ...range(0x3041, 0x30ff), ...range(0xff01, 0xff5e)];
const isKanji = (cp) => (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff);
const isHangul = (cp) => cp >= 0xac00 && cp <= 0xd7a3;

const used = [...uiCharacters(join(ui, "src")).keys()];
const usedHangul = new Set(used.filter(isHangul));
const usedKanji = used.filter(isKanji);
const inBlocks = new Set([...BASE, ...HANGUL, ...JAMO, ...KANA]);
// Anything else the page uses (a symbol outside the blocks above) goes with the base set.
const extra = used.filter((cp) => !inBlocks.has(cp) && !isKanji(cp) && !isHangul(cp));

/** unicode-range text for a set of code points, as runs. */
function unicodeRange(cps) {
  const sorted = [...new Set(cps)].sort((a, b) => a - b);
  const runs = [];
  for (const cp of sorted) {
    const last = runs.at(-1);
    if (last && last[1] === cp - 1) last[1] = cp;
    else runs.push([cp, cp]);
  }
  const hex = (n) => n.toString(16).toUpperCase().padStart(4, "0");
  return runs.map(([a, b]) => (a === b ? `U+${hex(a)}` : `U+${hex(a)}-${hex(b)}`)).join(",");
}

/** The code points of `cps` that the font has, so each face claims only what it draws. */
function covered(font, cps) {
  const script = `
import sys
from fontTools.ttLib import TTFont
cmap = TTFont(sys.argv[1], lazy=True).getBestCmap()
want = [int(x, 16) for x in sys.stdin.read().split()]
print(" ".join("%x" % c for c in want if c in cmap))`;
  const stdout = execFileSync(PYTHON, ["-c", script, font], { input: cps.map((c) => c.toString(16)).join(" "), maxBuffer: 1 << 24 });
  return stdout.toString().trim().split(/\s+/).filter(Boolean).map((h) => parseInt(h, 16));
}

function subset(font, cps, file) {
  const target = join(out, file);
  execFileSync(PYTHON, [
    "-m", "fontTools.subset", font,
    `--unicodes=${cps.map((c) => c.toString(16)).join(",")}`,
    "--flavor=woff2",
    "--layout-features=*",
    "--no-hinting",
    "--desubroutinize",
    "--name-IDs=0,1,2,3,4,5,6,13,14", // names, the copyright and the licence with its address
    `--output-file=${target}`,
  ], { stdio: ["ignore", "inherit", "inherit"] });
  return statSync(target).size;
}

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const faces = [
  {
    family: "Pretendard Variable", weight: "45 920", source: SANS, file: "pretendard-core.woff2",
    cps: [...BASE, ...extra, ...JAMO, ...usedHangul], note: "Latin, symbols and the Hangul of the page's own texts",
  },
  {
    family: "Pretendard Variable", weight: "45 920", source: SANS, file: "pretendard-hangul.woff2",
    cps: HANGUL.filter((cp) => !usedHangul.has(cp)), note: "the other Hangul syllables (messages, names typed by the operator)",
  },
  {
    family: "Pretendard Variable", weight: "45 920", source: SANS_JP, file: "pretendard-jp.woff2",
    cps: [...KANA, ...usedKanji], note: "kana, CJK punctuation and the kanji of the Japanese chrome",
  },
  {
    family: "JetBrains Mono Variable", weight: "100 800", source: join(MONO, "jetbrains-mono-latin-wght-normal.woff2"),
    file: "jetbrains-mono.woff2", cps: [...BASE, ...extra], note: "Latin and symbols",
  },
];

let css = `/* Made by scripts/subset-fonts.mjs (npm run fonts) from the pretendard,
   pretendard-jp and @fontsource-variable/jetbrains-mono packages (SIL Open
   Font License 1.1); do not edit by hand. The faces never depend on system
   fonts; each claims only the characters it has, so the page loads a file
   only when it shows one of them. */\n`;
let total = 0;
for (const face of faces) {
  const cps = covered(face.source, face.cps);
  const bytes = subset(face.source, cps, face.file);
  total += bytes;
  console.log(`${face.file}: ${cps.length} characters, ${bytes} bytes`);
  css += `
/* ${face.note} */
@font-face {
  font-family: "${face.family}";
  font-style: normal;
  font-weight: ${face.weight};
  font-display: swap;
  src: url("./fonts/${face.file}") format("woff2");
  unicode-range: ${unicodeRange(cps)};
}
`;
}
writeFileSync(join(ui, "src/styles/fonts.css"), css);
console.log(`total: ${total} bytes`);
