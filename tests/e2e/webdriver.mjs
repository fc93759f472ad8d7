// A small WebDriver client over plain HTTP for driving the real program with
// WebKitWebDriver, plus the process handling the suite needs. Every process it
// starts is stopped by its own pid.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Children of `pid` (from /proc), so that the program WebKitWebDriver started
// can be stopped by its own pid too.
function childrenOf(pid) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function killTree(pid) {
  for (const child of childrenOf(pid)) killTree(child);
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // already gone
  }
}

export class Driver {
  // Starts WebKitWebDriver with a private data folder for the program.
  static async start({ binary, driver = "WebKitWebDriver" }) {
    const d = new Driver();
    d.binary = binary;
    d.dataHome = mkdtempSync(join(tmpdir(), "ostrada-e2e-"));
    // A home of its own too: downloads land there, not in the real one.
    d.home = join(d.dataHome, "home");
    mkdirSync(d.home);
    d.port = await freePort();
    d.proc = spawn(driver, [`--port=${d.port}`, "--host=127.0.0.1"], {
      env: { ...process.env, XDG_DATA_HOME: d.dataHome, HOME: d.home, XDG_CONFIG_HOME: join(d.home, ".config") },
      stdio: ["ignore", "ignore", "pipe"],
    });
    d.stderr = "";
    d.proc.stderr.on("data", (b) => (d.stderr += b));
    d.base = `http://127.0.0.1:${d.port}`;
    for (let i = 0; i < 100; i++) {
      try {
        const r = await fetch(`${d.base}/status`);
        if (r.ok) return d;
      } catch {
        // not listening yet
      }
      await sleep(50);
    }
    d.stop();
    throw new Error(`WebKitWebDriver did not start: ${d.stderr}`);
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(30000),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(json.value)}`);
    return json.value;
  }

  async newSession() {
    const v = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary: this.binary, args: ["--automation"] } },
      },
    });
    const s = new Session(this, v.sessionId);
    s.capabilities = v.capabilities;
    await s.request("POST", "/timeouts", { script: 20000 });
    return s;
  }

  stop() {
    if (this.proc && this.proc.exitCode === null) killTree(this.proc.pid);
    this.proc = null;
    if (this.dataHome) rmSync(this.dataHome, { recursive: true, force: true });
    this.dataHome = null;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }
  title() {
    return this.request("GET", "/title");
  }
  url() {
    return this.request("GET", "/url");
  }
  handles() {
    return this.request("GET", "/window/handles");
  }
  // Runs `fn` in the page; its return value (or what its promise resolves to)
  // comes back. A rejection comes back as {rejected: text}.
  run(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
        .then((v) => done({ value: v === undefined ? null : v }), (e) => done({ rejected: String(e) }));`;
    return this.request("POST", "/execute/async", { script, args });
  }
  async find(css) {
    const v = await this.request("POST", "/element", { using: "css selector", value: css });
    return v[ELEMENT];
  }
  click(element) {
    return this.request("POST", `/element/${element}/click`, {});
  }
  async close() {
    await this.request("DELETE", "");
  }
}
