// The Debian package as `make deb` makes it: its name and version are the
// project's, its Depends come from the program's libraries, it holds the
// installed files under /usr and nothing else, and dpkg installs it (into a
// throwaway overlay of this machine's /usr, /var and /etc) with its Depends met.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { PROJECT_VERSION } from "../e2e/version.mjs";
import { INSTALLED_FILES, buildDir, canUnshareMounts, hide, run, sourceDir } from "./installed.mjs";

let scratch;
let deb;
const arch = run("dpkg", ["--print-architecture"]).stdout.trim();

before(() => {
  scratch = mkdtempSync(join(tmpdir(), "ostrada-deb-"));
  // The package target of `make deb`, written here instead of the build folder.
  run(process.env.CPACK_COMMAND || "cpack", ["--config", join(buildDir, "CPackConfig.cmake"), "-B", scratch], { cwd: buildDir });
  const debs = readdirSync(scratch).filter((f) => f.endsWith(".deb"));
  assert.deepEqual(debs, [`ostrada_${PROJECT_VERSION}_${arch}.deb`]);
  deb = join(scratch, debs[0]);
});

after(() => rmSync(scratch, { recursive: true, force: true }));

const field = (name) => run("dpkg-deb", ["--field", deb, name]).stdout.trim();

// "a (>= 1), b | c" -> ["a", "b", "c"]
const packagesOf = (depends) =>
  depends
    .split(/[,|]/)
    .map((d) => d.trim().split(/[\s(]/)[0])
    .filter(Boolean);

describe("the package", () => {
  test("is named and versioned from the project", () => {
    assert.equal(field("Package"), "ostrada");
    assert.equal(field("Version"), PROJECT_VERSION);
    assert.equal(field("Architecture"), arch);
  });

  test("depends on the libraries the program links, found by shlibdeps, each a package this machine knows", () => {
    const depends = field("Depends");
    const names = packagesOf(depends);
    // What the window and the back end link; versioned as shlibdeps writes them.
    for (const lib of ["libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1", "libudev1"]) {
      assert.ok(names.includes(lib), `${lib} in ${depends}`);
      assert.match(depends, new RegExp(`${lib.replaceAll(".", "\\.").replaceAll("+", "\\+")} \\(>= [^)]+\\)`));
    }
    assert.deepEqual(
      names.filter((n) => n.endsWith("-dev")),
      [],
      "no development package",
    );
    for (const name of names) {
      const r = spawnSync("dpkg-query", ["-W", "-f=${Status}", name], { encoding: "utf8" });
      assert.equal(r.stdout, "install ok installed", `${name} is installed here`);
    }
  });

  test("recommends the system's CJK face, which the program uses without linking it", () => {
    assert.equal(field("Recommends"), "fonts-noto-cjk");
  });

  test("holds the installed files under /usr and nothing else", () => {
    const listing = run("dpkg-deb", ["--contents", deb]).stdout;
    const entries = listing
      .split("\n")
      .filter(Boolean)
      .map((l) => ({ type: l[0], path: l.slice(l.indexOf("./") + 1).replace(/\/$/, "") }));
    const files = entries.filter((e) => e.type !== "d").map((e) => e.path).sort();
    assert.deepEqual(files, INSTALLED_FILES.map((f) => `/usr/${f}`));
    for (const e of entries) assert.ok(e.path === "" || e.path === "/usr" || e.path.startsWith("/usr/"), e.path);
    // Owned by root and readable by all, as a system's files are.
    for (const l of listing.split("\n").filter(Boolean)) assert.match(l, /^[-d]r[-w][-x]r-[-x]r-[-x] root\/root /, l);
  });
});

describe("dpkg -i", () => {
  test("installs it with its Depends met, into a throwaway overlay of this system", (t) => {
    if (!canOverlay()) return t.skip("no mount namespace with overlays here");
    // /usr, /var and /etc become overlays whose changes land in a tmpfs and
    // vanish with the namespace; the source and build folders are hidden, so
    // the installed program loads nothing from them.
    const before = systemState();
    const layers = join(scratch, "layers");
    mkdirSync(layers);
    const lines = ["set -e", `mount -t tmpfs layers '${layers}'`];
    for (const dir of ["usr", "var", "etc"])
      lines.push(
        `mkdir -p '${layers}/${dir}/upper' '${layers}/${dir}/work'`,
        `mount -t overlay overlay -o 'lowerdir=/${dir},upperdir=${layers}/${dir}/upper,workdir=${layers}/${dir}/work' /${dir}`,
      );
    lines.push(
      // Never install into the real system: stop unless /usr is the overlay.
      `[ "$(findmnt -n -o FSTYPE /usr)" = overlay ]`,
      hide(buildDir),
      hide(sourceDir),
      `dpkg -i '${deb}' >/dev/null`,
      "dpkg-query -W -f='${Status}\\n' ostrada",
      "dpkg -L ostrada",
      `test -e '${layers}/usr/upper/bin/ostrada' && echo "in the overlay"`,
      "ldd /usr/bin/ostrada",
      // Without a display the program gets as far as GTK and says so.
      `env -u DISPLAY -u WAYLAND_DISPLAY HOME='${scratch}' XDG_CACHE_HOME='${scratch}/cache' /usr/bin/ostrada 2>&1 || true`,
    );
    const r = run("unshare", ["-m", "--propagation", "private", "sh", "-c", lines.join("\n")]);
    const [status, ...rest] = r.stdout.split("\n");
    assert.equal(status, "install ok installed", r.stdout + r.stderr);
    const listed = rest.filter((l) => l.startsWith("/usr/") && !l.includes(" "));
    for (const f of INSTALLED_FILES) assert.ok(listed.includes(`/usr/${f}`), `${f} in dpkg -L`);
    assert.ok(rest.includes("in the overlay"));
    assert.doesNotMatch(r.stdout, /not found/, "every library is there");
    assert.match(r.stdout, /^ostrada: .*cannot open the display$/m);
    // Nothing of it reached this system.
    assert.deepEqual(systemState(), before);
  });
});

// Whether this machine lets us make a mount namespace with overlay mounts.
function canOverlay() {
  if (!canUnshareMounts()) return false;
  const probe = [
    "set -e",
    "mount -t tmpfs probe /mnt",
    "mkdir /mnt/u /mnt/w",
    "mount -t overlay probe -o lowerdir=/etc,upperdir=/mnt/u,workdir=/mnt/w /etc",
  ].join("\n");
  return spawnSync("unshare", ["-m", "--propagation", "private", "sh", "-c", probe], { timeout: 10000 }).status === 0;
}

// What an installation would change on this system: dpkg's record of the
// package and the files it holds.
function systemState() {
  const status = spawnSync("dpkg-query", ["-W", "-f=${Status}", "ostrada"], { encoding: "utf8" }).stdout;
  const files = INSTALLED_FILES.map((f) => {
    try {
      return `${f} ${statSync(`/usr/${f}`).mtimeMs}`;
    } catch {
      return `${f} absent`;
    }
  });
  return { status, files };
}
