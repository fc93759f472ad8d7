// @vitest-environment node
/// <reference types="node" />
import { readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliDecompressSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { uiCharacters } from "../../scripts/ui-text.mjs";
import { translationTables } from "../i18n/tables";

// The page must never depend on a system font (a machine without a CJK font
// showed the Japanese chrome as empty boxes), so every character that the
// page's own texts use has to be drawn by an embedded face.

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, "..");

interface Face {
  family: string;
  file: string;
  ranges: [number, number][];
}

function facesOf(css: string): Face[] {
  return [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => {
    const family = /font-family:\s*"([^"]+)"/.exec(body)?.[1] ?? "";
    const file = /src:\s*url\("([^"]+)"\)/.exec(body)?.[1] ?? "";
    const ranges = (/unicode-range:\s*([^;]+);/.exec(body)?.[1] ?? "").split(",").map((r) => {
      const [a, b] = r.trim().replace(/^U\+/i, "").split("-").map((h) => parseInt(h, 16));
      return [a, b ?? a] as [number, number];
    });
    return { family, file, ranges };
  });
}

/** The code points that a WOFF2 file maps to a glyph other than .notdef. */
function woff2Characters(bytes: Buffer): Set<number> {
  if (bytes.toString("latin1", 0, 4) !== "wOF2") throw new Error("not a WOFF2 file");
  const numTables = bytes.readUInt16BE(12);
  let p = 48;
  const base128 = () => {
    let n = 0;
    for (let i = 0; i < 5; i++) {
      const b = bytes[p++];
      n = n * 128 + (b & 0x7f);
      if (!(b & 0x80)) return n;
    }
    throw new Error("bad UIntBase128");
  };
  // The table data follows the directory as one brotli stream, each table's
  // bytes (transformed or not) one after the other.
  let offset = 0;
  let cmap: [number, number] | null = null;
  for (let t = 0; t < numTables; t++) {
    const flags = bytes[p++];
    const tagIndex = flags & 0x3f;
    if (tagIndex === 63) p += 4;
    const version = flags >> 6;
    const origLength = base128();
    const glyfOrLoca = tagIndex === 10 || tagIndex === 11;
    const length = (glyfOrLoca ? version === 0 : version !== 0) ? base128() : origLength;
    if (tagIndex === 0) cmap = [offset, length];
    offset += length;
  }
  if (!cmap) throw new Error("no cmap table");
  const data = brotliDecompressSync(bytes.subarray(p, p + bytes.readUInt32BE(20)));
  const table = data.subarray(cmap[0], cmap[0] + cmap[1]);
  const out = new Set<number>();
  const records = table.readUInt16BE(2);
  for (let r = 0; r < records; r++) {
    const sub = table.subarray(table.readUInt32BE(4 + r * 8 + 4));
    const format = sub.readUInt16BE(0);
    if (format === 12) {
      const groups = sub.readUInt32BE(12);
      for (let g = 0; g < groups; g++) {
        const [start, end, glyph] = [0, 4, 8].map((k) => sub.readUInt32BE(16 + g * 12 + k));
        for (let c = start; c <= end; c++) if (glyph + (c - start) !== 0) out.add(c);
      }
    } else if (format === 4) {
      const segs = sub.readUInt16BE(6) / 2;
      const ends = 14;
      const starts = ends + segs * 2 + 2;
      const deltas = starts + segs * 2;
      const rangeOffsets = deltas + segs * 2;
      for (let s = 0; s < segs; s++) {
        const end = sub.readUInt16BE(ends + s * 2);
        const start = sub.readUInt16BE(starts + s * 2);
        const delta = sub.readInt16BE(deltas + s * 2);
        const ro = sub.readUInt16BE(rangeOffsets + s * 2);
        for (let c = start; c <= end && c !== 0xffff; c++) {
          let glyph = c;
          if (ro !== 0) {
            glyph = sub.readUInt16BE(rangeOffsets + s * 2 + ro + (c - start) * 2);
            if (glyph === 0) continue;
          }
          if ((glyph + delta) & 0xffff) out.add(c);
        }
      }
    }
  }
  return out;
}

const fontsCss = readFileSync(join(here, "fonts.css"), "utf8");
const faces = facesOf(fontsCss).map((face) => ({
  ...face,
  characters: woff2Characters(readFileSync(join(here, face.file))),
}));
const claims = (face: Face, cp: number) => face.ranges.some(([a, b]) => cp >= a && cp <= b);
const show = (cp: number) => `${String.fromCodePoint(cp)} U+${cp.toString(16).toUpperCase().padStart(4, "0")}`;

function tableTexts(node: unknown): string[] {
  return typeof node === "string" ? [node] : Object.values(node as object).flatMap(tableTexts);
}

describe("embedded fonts", () => {
  it("declare only faces that are shipped, each claiming only characters it has", () => {
    expect(faces.length).toBeGreaterThan(0);
    for (const face of faces) {
      const claimedWithoutGlyph: string[] = [];
      for (const [a, b] of face.ranges) for (let cp = a; cp <= b; cp++) if (!face.characters.has(cp)) claimedWithoutGlyph.push(show(cp));
      expect([face.file, claimedWithoutGlyph.slice(0, 20)]).toEqual([face.file, []]);
    }
  });

  it("draw every character of the translation tables and the page texts with the sans-serif face", () => {
    const sans = faces.filter((f) => f.family === "Pretendard Variable");
    const wanted = uiCharacters(src);
    for (const text of tableTexts(translationTables)) {
      for (const ch of text) if (!wanted.has(ch.codePointAt(0)!)) wanted.set(ch.codePointAt(0)!, "src/i18n/tables.ts");
    }
    // The extraction itself must see the texts that once showed as boxes.
    for (const ch of "日本語環境設定接続済み한국어") expect(wanted.has(ch.codePointAt(0)!)).toBe(true);
    const missing = [...wanted]
      .filter(([cp]) => !sans.some((f) => claims(f, cp) && f.characters.has(cp)))
      .map(([cp, file]) => `${show(cp)} (${relative(src, file)})`);
    // When this fails after adding a text: npm run fonts (in ui/) cuts the subsets anew.
    expect(missing).toEqual([]);
  });

  it("cover the whole Hangul syllables block, since messages and typed names can use any syllable", () => {
    const sans = faces.filter((f) => f.family === "Pretendard Variable");
    const uncovered: string[] = [];
    for (let cp = 0xac00; cp <= 0xd7a3; cp++) if (!sans.some((f) => claims(f, cp) && f.characters.has(cp))) uncovered.push(show(cp));
    expect(uncovered.slice(0, 20)).toEqual([]);
  });
});
