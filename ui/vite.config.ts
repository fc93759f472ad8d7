import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { versionDefine } from "./projectVersion";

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
const ENTRY_TAG = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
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

function firstView(): Plugin {
  return {
    name: "ostrada-first-view",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        const entry = ENTRY_TAG.exec(html);
        if (!entry || !html.includes("</body>")) throw new Error("index.html: no start-up script or body");
        const faces = Object.keys(bundle ?? {}).filter((f) => FIRST_FACE_FILES.test(f));
        if (faces.length !== 2) throw new Error(`first faces: found ${faces.join(", ") || "none"}`);
        const preloads = faces.map((f) => `<link rel="preload" as="font" type="font/woff2" crossorigin href="./${f}">`);
        return html
          .replace(entry[0], [`<link rel="modulepreload" crossorigin href="${entry[1]}">`, ...preloads].join("\n    "))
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
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  server: { strictPort: true },
});
