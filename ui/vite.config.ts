import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { versionDefine } from "./projectVersion";
import { APP_STYLE_ID } from "./src/shell/appStyle";

// The utility framework gives browsers it takes for older WebKit a copy of
// every registered --tw-* default on every element; this web view registers
// them with @property, so the copy only slows the first style pass.
const PROPERTY_FALLBACK = /@layer properties\{@supports [^{]*\{\*,:before,:after,::backdrop\{[^{}]*\}\}\}/g;

function dropPropertyFallback(): Plugin {
  return {
    name: "ostrada-drop-property-fallback",
    apply: "build",
    enforce: "post",
    generateBundle(_, bundle) {
      for (const file of Object.values(bundle))
        if (file.type === "asset" && file.fileName.endsWith(".css") && typeof file.source === "string")
          file.source = file.source.replace(PROPERTY_FALLBACK, "");
    },
  };
}

// The start-up script starts after the frame that draws the skeleton of the
// first view: started by its own tag, reading and running it held that first
// paint back until it was done. The module preload has it fetched meanwhile.
// The files of the first faces (FIRST_FACES) are fetched from the head on,
// before the style sheet that names them has been read.
// The skeleton is drawn by a small sheet in the page itself (the palettes, the
// page's frame and the skeleton's own rules): fetching and reading the whole
// style sheet held the first paint back. It is fetched from the head on
// (preloaded) and put in force by the start-up script once that has run, just
// before the first render (appStyle.ts): put in force sooner, it held the
// script's running back until it was read.
const ENTRY_TAG = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
const STYLE_TAG = /<link rel="stylesheet" crossorigin href="([^"]+)">/;
const FIRST_FACE_FILES = /^assets\/(pretendard-core|jetbrains-mono)-[\w-]+\.woff2$/;
// A window that draws no frame (one hidden at start) starts after this all the same.
const NO_FRAME_START_MS = 250;

function startAfterFirstFrame(entry: string): string {
  return `(function () {
        var started = false;
        function start() {
          if (started) return;
          started = true;
          var script = document.createElement("script");
          script.type = "module";
          script.crossOrigin = "";
          script.src = ${JSON.stringify(entry)};
          document.head.appendChild(script);
        }
        requestAnimationFrame(function () { setTimeout(start, 0); });
        setTimeout(start, ${NO_FRAME_START_MS});
      })();`;
}

const styleSource = (name: string) => readFileSync(new URL(`./src/styles/${name}`, import.meta.url), "utf8");

/** One rule of a source sheet, found by its selector; the build stops when it is gone. */
function ruleOf(css: string, selector: RegExp, what: string): string {
  const rule = selector.exec(css);
  if (!rule) throw new Error(`first paint: no ${what} rule`);
  return rule[0];
}

/**
 * The sheet that draws the skeleton: the utility framework's box reset, the
 * page's frame and base text rules and the sans face's stack from the main
 * sheet's sources, the first sans face (at its built file) and the palettes
 * and skeleton rules whole.
 */
function firstPaintSheet(coreFace: string): string {
  const index = styleSource("index.css");
  const face = ruleOf(styleSource("fonts.css"), /@font-face \{[^}]*pretendard-core\.woff2[^}]*\}/, "first face")
    .replace(/url\("[^"]*"\)/, `url("./${coreFace}")`);
  const css = [
    // The utility framework's reset, as its own sheet gives it to every element,
    // and in the same layer: outside a layer it would outrank every padding,
    // margin and border utility of the live page, which stays under this sheet.
    "@layer base{*,::after,::before{box-sizing:border-box;margin:0;padding:0;border:0 solid}}",
    `:root{${ruleOf(index, /--font-sans:[^;]+;/, "sans stack")}}`,
    ruleOf(index, /html,\s*body,\s*#root \{[^}]*\}/, "frame"),
    ruleOf(index, /\bbody \{[^}]*\}/, "body"),
    face,
    styleSource("palettes.css"),
    styleSource("boot.css"),
  ].join("\n");
  return css
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .replace(/\s+/g, " ")
    .replace(/ ?([{};:,]) ?/g, "$1")
    .trim();
}

function firstView(): Plugin {
  return {
    name: "ostrada-first-view",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        const entry = ENTRY_TAG.exec(html);
        const style = STYLE_TAG.exec(html);
        if (!entry || !style || !html.includes("</body>")) throw new Error("index.html: no start-up script, style sheet or body");
        const faces = Object.keys(bundle ?? {}).filter((f) => FIRST_FACE_FILES.test(f));
        if (faces.length !== 2) throw new Error(`first faces: found ${faces.join(", ") || "none"}`);
        const coreFace = faces.find((f) => f.includes("pretendard-core"))!;
        const preloads = faces.map((f) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="./${f}">`);
        return html
          .replace(style[0], `<style>${firstPaintSheet(coreFace)}</style>`)
          .replace(
            entry[0],
            [
              `<link rel="preload" as="style" crossorigin id="${APP_STYLE_ID}" href="${style[1]}">`,
              `<link rel="modulepreload" crossorigin href="${entry[1]}">`,
              ...preloads,
            ].join("\n    "),
          )
          .replace("</body>", `  <script>\n      ${startAfterFirstFrame(entry[1])}\n    </script>\n  </body>`);
      },
    },
  };
}

// The page is served by the program itself from app://localhost/; relative
// asset URLs keep it working from any origin or folder it is served under.
export default defineConfig({
  base: "./",
  define: versionDefine,
  plugins: [react(), tailwindcss(), dropPropertyFallback(), firstView()],
  // The scenario reader's worker is a module like the page's own chunks, served from the same origin.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  server: { strictPort: true },
});
