// Draws the card frame of the ".panel" class (its drop shadows, its 1 px
// border and the inset top highlight) once per palette into a small nine-slice
// PNG and writes ui/src/styles/panel-frame.css, which hands the images to the
// style sheet as --panel-frame.
//
//   node tools/panel-frame.mjs
//
// Why: the web view draws on the CPU here, and a blurred box-shadow is blurred
// again on every repaint of anything inside the card (a changed text cost
// ~100 ms a frame). A border image is only copied. The drawing below follows
// the box-shadow rules (Gaussian of half the blur radius, shadow clipped out
// under the box, inset shadow inside the padding box), so the card looks the
// same. Run again when a palette's shadow, border or highlight changes.
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

// [dy, blur, [r, g, b, a]] per shadow, first on top; the values of palettes.css.
const PALETTES = {
  light: {
    shadows: [
      [1, 2, [16, 24, 40, 0x0a / 255]],
      [1, 3, [16, 24, 40, 0x0f / 255]],
    ],
    border: [0xd3, 0xda, 0xe5, 1],
    highlight: [255, 255, 255, 0xe6 / 255],
  },
  dark: {
    shadows: [
      [1, 2, [0, 0, 0, 0x52 / 255]],
      [2, 8, [0, 0, 0, 0x38 / 255]],
    ],
    border: [0x94, 0xa3, 0xb8, 0x24 / 255],
    highlight: [255, 255, 255, 0x0a / 255],
  },
  gray: {
    shadows: [
      [1, 2, [0, 0, 0, 0x40 / 255]],
      [2, 8, [0, 0, 0, 0x2e / 255]],
    ],
    border: [0xb8, 0xc2, 0xd1, 0x29 / 255],
    highlight: [255, 255, 255, 0x0d / 255],
  },
};

const RADIUS = 12; // of the border box
const BORDER = 1;
export const OUTSET = 14; // how far the widest shadow reaches past the box (3 sigma and its offset)
export const SLICE = OUTSET + RADIUS + BORDER; // corner piece: outside part + the rounded corner
const SS = 4; // supersampling per axis
const BOX = 160; // a box big enough that its corners do not see each other through the blur

// Coverage (0..1) of a rounded rectangle at a sub-pixel centre.
function inRoundRect(x, y, x0, y0, x1, y1, r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// A supersampled mask over the whole image, `size` pixels square.
function mask(size, inside) {
  const n = size * SS;
  const m = new Float64Array(n * n);
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++) m[j * n + i] = inside((i + 0.5) / SS, (j + 0.5) / SS) ? 1 : 0;
  return m;
}

function blur(m, size, sigma) {
  if (sigma <= 0) return m;
  const n = size * SS;
  const s = sigma * SS;
  const reach = Math.ceil(3 * s);
  const k = Array.from({ length: 2 * reach + 1 }, (_, i) => Math.exp(-((i - reach) ** 2) / (2 * s * s)));
  const sum = k.reduce((a, b) => a + b, 0);
  const pass = (src, horizontal) => {
    const out = new Float64Array(n * n);
    for (let j = 0; j < n; j++)
      for (let i = 0; i < n; i++) {
        let acc = 0;
        for (let t = -reach; t <= reach; t++) {
          const u = horizontal ? i + t : i;
          const v = horizontal ? j : j + t;
          if (u >= 0 && u < n && v >= 0 && v < n) acc += src[v * n + u] * k[t + reach];
        }
        out[j * n + i] = acc / sum;
      }
    return out;
  };
  return pass(pass(m, true), false);
}

// Down to pixels: the mean of each pixel's sub-samples.
function down(m, size) {
  const n = size * SS;
  const out = new Float64Array(size * size);
  for (let j = 0; j < n; j++) for (let i = 0; i < n; i++) out[Math.floor(j / SS) * size + Math.floor(i / SS)] += m[j * n + i];
  return out.map((v) => v / (SS * SS));
}

// Source-over of a straight-alpha colour onto a premultiplied pixel.
function over(dst, [r, g, b, a], coverage) {
  const al = a * coverage;
  dst[0] = r * al + dst[0] * (1 - al);
  dst[1] = g * al + dst[1] * (1 - al);
  dst[2] = b * al + dst[2] * (1 - al);
  dst[3] = al + dst[3] * (1 - al);
}

function frame({ shadows, border, highlight }) {
  const size = BOX + 2 * OUTSET;
  const [x0, y0, x1, y1] = [OUTSET, OUTSET, OUTSET + BOX, OUTSET + BOX];
  const box = down(mask(size, (x, y) => inRoundRect(x, y, x0, y0, x1, y1, RADIUS)), size);
  const inPad = (x, y, dy = 0) => inRoundRect(x, y - dy, x0 + BORDER, y0 + BORDER, x1 - BORDER, y1 - BORDER, RADIUS - BORDER);
  const pad = down(mask(size, inPad), size);
  // The inset highlight: inside the padding box, where the box moved down 1 px does not reach.
  const lit = down(mask(size, (x, y) => inPad(x, y) && !inPad(x, y, 1)), size);
  const layers = shadows.map(([dy, b]) => down(blur(mask(size, (x, y) => inRoundRect(x, y - dy, x0, y0, x1, y1, RADIUS)), size, b / 2), size));

  const px = Array.from({ length: size * size }, () => [0, 0, 0, 0]);
  for (let p = 0; p < size * size; p++) {
    const outside = 1 - box[p];
    // Shadows, the last one first, never under the box.
    for (let s = shadows.length - 1; s >= 0; s--) over(px[p], shadows[s][2], layers[s][p] * outside);
    over(px[p], highlight, lit[p]);
    // The border: the box less its padding box.
    over(px[p], border, Math.max(0, box[p] - pad[p]));
  }

  // Nine slices: corners of SLICE pixels and one stretched row and column between.
  const out = 2 * SLICE + 1;
  const rgba = Buffer.alloc(out * out * 4);
  const from = (c) => (c < SLICE ? c : c === SLICE ? Math.floor(size / 2) : size - (out - c));
  for (let j = 0; j < out; j++)
    for (let i = 0; i < out; i++) {
      const [r, g, b, a] = px[from(j) * size + from(i)];
      const o = (j * out + i) * 4;
      rgba[o] = a ? Math.round(r / a) : 0;
      rgba[o + 1] = a ? Math.round(g / a) : 0;
      rgba[o + 2] = a ? Math.round(b / a) : 0;
      rgba[o + 3] = Math.round(a * 255);
    }
  return png(out, out, rgba);
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(w, h, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  const rows = Buffer.alloc(h * (1 + w * 4));
  for (let y = 0; y < h; y++) rgba.copy(rows, y * (1 + w * 4) + 1, y * w * 4, (y + 1) * w * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const url = (name) => `url("data:image/png;base64,${frame(PALETTES[name]).toString("base64")}")`;
const css = `/* Generated by tools/panel-frame.mjs from the palettes' card shadow, border
   and highlight; do not edit. */
:root {
  --panel-frame: ${url("light")};
}
:root.dark {
  --panel-frame: ${url("dark")};
}
:root.gray {
  --panel-frame: ${url("gray")};
}
`;
const target = join(dirname(fileURLToPath(import.meta.url)), "../ui/src/styles/panel-frame.css");
writeFileSync(target, css);
console.log(`${target}: slice ${SLICE} px, outset ${OUTSET} px`);
