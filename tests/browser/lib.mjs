// Shared pieces of the browser tests: a temporary home, the devhost with its
// call log, headless Chromium through playwright-core, and `run`, which hands
// named cases to node's test runner. Every file under tests/browser named
// *.test.mjs runs as one CTest test (`node --test`).
//
// Environment: QV_DEVHOST (the devhost), QV_HARNESS (the harness),
// QV_UI_DIST (the page build's output), QV_NODE_MODULES (the page's installed
// packages, for playwright-core), QV_STANDINS_DIR (the stand-in tools),
// QV_CHROMIUM (the browser).
import { spawn } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "../..");
const nodeModules = process.env.QV_NODE_MODULES || path.join(source, "ui/node_modules");
const { chromium } = createRequire(path.join(nodeModules, "index.js"))("playwright-core");

export const DEVHOST = process.env.QV_DEVHOST || path.join(source, "build/quorvanta-devhost");
export const HARNESS = process.env.QV_HARNESS || path.join(source, "build/quorvanta-harness");
export const UI_DIST = process.env.QV_UI_DIST || path.join(source, "build/ui/dist");
const STANDINS = process.env.QV_STANDINS_DIR || path.join(source, "tests/standins");
const CHROMIUM = process.env.QV_CHROMIUM || "/usr/bin/chromium";
const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
  "--no-first-run",
];

export function assert(cond, what) {
  if (!cond) throw new Error(`assertion failed: ${what}`);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

export async function waitFor(fn, what, timeout = 10000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const cleanups = [];

/** Ends every devhost and browser started so far and removes their folders. */
export async function cleanUp() {
  for (const c of cleanups.splice(0).reverse()) await c();
}
after(cleanUp);

/** A fresh folder shaped like .../Users/alice, with Library/Mail unless told otherwise. */
export function makeHome({ mail = true } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qv-browser-"));
  cleanups.push(() => fs.rmSync(root, { recursive: true, force: true }));
  const home = path.join(root, "Users", "alice");
  fs.mkdirSync(home, { recursive: true });
  if (mail) fs.mkdirSync(path.join(home, "Library", "Mail"), { recursive: true });
  return { root, home };
}

export function writeFile(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.alloc(bytes, 120));
}

/** Many empty files below dir, enough for a walk that reports progress on the way. */
export function makeManyFiles(dir, folders, perFolder) {
  for (let d = 0; d < folders; d++) {
    const p = path.join(dir, `d${d}`);
    fs.mkdirSync(p, { recursive: true });
    for (let f = 0; f < perFolder; f++) fs.closeSync(fs.openSync(path.join(p, `f${f}`), "w"));
  }
}

/**
 * Starts the devhost on a free port with the home given; `cpus` pins it
 * (taskset), `args` adds settings (e.g. --proc-root) and `env` variables for
 * the stand-ins.
 */
export async function startDevhost(home, { cpus, args: extra = [], env = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qv-devhost-"));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  const log = path.join(dir, "calls.log");
  const openLog = path.join(dir, "open.log");
  const args = ["--log", log, ...extra];
  let cmd = DEVHOST;
  let argv = args;
  if (cpus) {
    cmd = "taskset";
    argv = ["-c", cpus, DEVHOST, ...args];
  }
  const child = spawn(cmd, argv, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, ".local/share"),
      PATH: `${STANDINS}:${process.env.PATH}`,
      QV_OPEN_LOG: openLog,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ready = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`devhost did not start: ${stderr}`)), 15000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening (http:\/\/127\.0\.0\.1:\d+\/) token (\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], token: m[2] });
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`devhost ended (${code}): ${stderr}`));
    });
  });
  const stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  };
  cleanups.push(stop);
  const post = async (what, body) => {
    const res = await fetch(ready.url + what, {
      method: "POST",
      headers: { "X-Quorvanta-Token": ready.token, "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${what}: HTTP ${res.status} ${text}`);
    return JSON.parse(text);
  };
  const port = Number(new URL(ready.url).port);
  return {
    ...ready,
    port,
    base: `http://127.0.0.1:${port}`,
    log,
    home,
    pageUrl: `${ready.url}?token=${encodeURIComponent(ready.token)}&qv-test=1`,
    /** Every command call so far, as {cmd, args}. */
    calls: () =>
      fs.existsSync(log)
        ? fs.readFileSync(log, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l))
        : [],
    commands() {
      return this.calls().map((c) => c.cmd);
    },
    openCalls: () => (fs.existsSync(openLog) ? fs.readFileSync(openLog, "utf8") : ""),
    invoke: (cmd, args = {}) => post(`invoke/${cmd}`, args),
    picker: (answers) => post("test/picker", { answers }),
    /** Files dropped on the window, as the window would publish them. */
    drop: (paths) => post("test/drop", { paths }),
    stop,
  };
}

/** Headless Chromium with a fresh profile. */
export async function openBrowser({ colorScheme = "light" } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "qv-chromium-"));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    colorScheme,
    viewport: { width: 1180, height: 760 },
  });
  const close = async () => {
    await ctx.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  cleanups.push(close);
  const page = ctx.pages()[0] ?? (await ctx.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  return { ctx, page, errors, close };
}

/** Opens the page and waits for the frame. */
export async function openPage(page, host) {
  await page.goto(host.pageUrl);
  await page.getByTestId("frame").waitFor({ timeout: 10000 });
  await page.waitForFunction(() => window.__QUORVANTA_TEST__ !== undefined);
}

/** The shared state of the page (fields only). */
export function state(page) {
  return page.evaluate(() => {
    const s = window.__QUORVANTA_TEST__.scan();
    const out = {};
    for (const [k, v] of Object.entries(s)) if (typeof v !== "function") out[k] = v;
    return out;
  });
}

/**
 * Hands the named cases to node's test runner, one after the other; whatever
 * a case started is ended after it. `node --test --test-name-pattern=<name>`
 * runs one.
 */
export function run(cases) {
  for (const [name, fn] of Object.entries(cases)) {
    test(name, async () => {
      try {
        await fn();
      } finally {
        await cleanUp();
      }
    });
  }
}

/**
 * Starts a scan of `root` (none: the home folder) from the page and waits until
 * the page holds its result. The page learns the result from "scan-complete";
 * should a quick scan have ended before the page's event subscription was
 * open, the page is asked to fetch the result instead.
 */
export async function scanFromPage(page, host, root) {
  await page.evaluate((r) => window.__QUORVANTA_TEST__.scan().startScan(r ?? null), root ?? null);
  const want = root ?? host.home;
  await waitFor(async () => !(await host.invoke("is_scanning")) && (await host.invoke("get_snapshot"))?.root === want, `the scan of ${want}`, 30000);
  if ((await state(page)).snapshot?.root !== want) await page.evaluate(() => window.__QUORVANTA_TEST__.scan().refreshSnapshot());
  await waitFor(async () => (await state(page)).snapshot?.root === want, "the scan result in the page");
}
