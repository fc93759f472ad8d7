import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import {
  DARK_QUERY,
  ENTRY_ATTRIBUTE,
  FIRST_VIEW_ID,
  FIRST_VIEW_KEY,
  FIRST_VIEW_PICTURE,
  startWithFirstView,
} from "./src/shell/firstViewLoader";

// The utility framework gives browsers it takes for older WebKit a copy of
// every registered --tw-* default on every element and pseudo-element (about
// fifty custom properties each). This web view registers them with @property
// (which the style sheet also carries), so the copy only made the first style
// pass of the page some 150 ms slower and every element heavier.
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

// The start-up script is not started by its own tag: the built page preloads
// it and an inline script starts it, after drawing the stored picture of the
// first view when there is a true one (src/shell/firstViewLoader.ts); the
// module preload has it parsed meanwhile. The files of the first faces
// (FIRST_FACES) are fetched from the head on, before the style sheet that
// names them has been read.
const ENTRY_TAG = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
// A picture that takes longer to decode than this is not waited for.
const PICTURE_WAIT_MS = 200;
const FIRST_FACE_FILES = /^assets\/(pretendard-core|jetbrains-mono)-[\w-]+\.woff2$/;

function firstViewPicture(): Plugin {
  return {
    name: "ostrada-first-view",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        const entry = ENTRY_TAG.exec(html);
        if (!entry || !html.includes("<!-- first view -->")) throw new Error("index.html: no start-up script or first-view mark");
        const args = [FIRST_VIEW_KEY, FIRST_VIEW_ID, FIRST_VIEW_PICTURE, ENTRY_ATTRIBUTE, DARK_QUERY, PICTURE_WAIT_MS].map((a) => JSON.stringify(a));
        const faces = Object.keys(bundle ?? {}).filter((f) => FIRST_FACE_FILES.test(f));
        if (faces.length !== 2) throw new Error(`first faces: found ${faces.join(", ") || "none"}`);
        const preloads = faces.map((f) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="./${f}">`);
        return html
          .replace(entry[0], [...preloads, `<link rel="modulepreload" crossorigin href="${entry[1]}" ${ENTRY_ATTRIBUTE}>`].join("\n    "))
          .replace("<!-- first view -->", `<script>(${startWithFirstView.toString()})(${args.join(", ")});</script>`);
      },
    },
  };
}

// The page is served by the program itself from app://localhost/; relative
// asset URLs keep it working from any origin or folder it is served under.
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss(), dropPropertyFallback(), firstViewPicture()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  server: { strictPort: true },
});
