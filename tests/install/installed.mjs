// What an installation of the program must hold, and the small readers the
// install and package tests share.
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

export const APP_ID = "dev.ostrada.app";

// Relative to the prefix: the program and what the desktop finds it by, nothing else.
export const INSTALLED_FILES = [
  "bin/ostrada",
  `share/applications/${APP_ID}.desktop`,
  `share/icons/hicolor/128x128/apps/${APP_ID}.png`,
  `share/icons/hicolor/256x256/apps/${APP_ID}.png`,
  `share/icons/hicolor/32x32/apps/${APP_ID}.png`,
  `share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
  `share/metainfo/${APP_ID}.metainfo.xml`,
].sort();

export const sourceDir = process.env.OSTRADA_SOURCE_DIR;
export const buildDir = process.env.OSTRADA_BUILD_DIR;
if (!sourceDir || !buildDir) throw new Error("OSTRADA_SOURCE_DIR and OSTRADA_BUILD_DIR must be set");

/** Runs a command to its end (bounded); throws with its output when it fails. */
export function run(cmd, args, options = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", timeout: 120000, ...options });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(" ")} exited ${r.status}:\n${r.stdout}\n${r.stderr}`);
  return r;
}

/** Every file (and link) below `root`, relative to it and sorted; folders left out. */
export function filesBelow(root) {
  const out = [];
  const walk = (rel) => {
    for (const e of readdirSync(join(root, rel), { withFileTypes: true })) {
      const path = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path);
      else out.push(path);
    }
  };
  walk("");
  return out.sort();
}

/** The keys of a desktop entry's [Desktop Entry] group. */
export function desktopEntry(text) {
  const keys = {};
  let group = null;
  for (const line of text.split("\n")) {
    if (/^\s*(#|$)/.test(line)) continue;
    const g = /^\[(.+)\]$/.exec(line);
    if (g) group = g[1];
    else if (group === "Desktop Entry") {
      const i = line.indexOf("=");
      keys[line.slice(0, i)] = line.slice(i + 1);
    }
  }
  return keys;
}

/** Width and height of a PNG file, from its header. */
export function pngSize(file) {
  const b = readFileSync(file);
  if (b.toString("latin1", 1, 4) !== "PNG" || b.toString("latin1", 12, 16) !== "IHDR") throw new Error(`${file}: not a PNG`);
  return `${b.readUInt32BE(16)}x${b.readUInt32BE(20)}`;
}

export const isExecutable = (file) => (statSync(file).mode & 0o111) !== 0;

// The description the About panel shows under the product's name.
export function aboutDescription() {
  const about = readFileSync(join(sourceDir, "ui/src/pages/settings/About.tsx"), "utf8");
  const m = /<div className="[^"]*text-fg-secondary[^"]*">([^<{]+)<\/div>/.exec(about);
  if (!m) throw new Error("About.tsx: no description under the product's name");
  return m[1].trim();
}

/**
 * Whether this machine lets us make a mount namespace of our own (root, or a
 * user namespace); the tests hide the source and build folders in one.
 */
export function canUnshareMounts() {
  const r = spawnSync("unshare", ["-m", "--propagation", "private", "mount", "-t", "tmpfs", "probe", "/mnt"], {
    timeout: 10000,
  });
  return r.status === 0;
}

/** A shell line that hides a folder under an empty one (inside a mount namespace). */
export const hide = (folder) => `mount -t tmpfs -o size=64k,mode=000 hidden '${folder}'`;
