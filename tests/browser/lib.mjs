// Shared pieces of the browser tests: a temporary home, the devhost with its
// call log, headless Chromium through playwright-core, and `run`, which hands
// named cases to node's test runner. Every file under tests/browser named
// *.test.mjs runs as one CTest test (`node --test`).
//
// Environment: QV_DEVHOST (the devhost), QV_HARNESS (the harness),
// QV_UI_DIST (the page build's output), QV_NODE_MODULES (the page's installed
// packages, for playwright-core), QV_STANDINS_DIR (the stand-in tools),
// QV_CHROMIUM (the browser), QV_TEST_TIME_SCALE (see `scaled`).
//
// No check here depends on how fast the machine is: a test waits for the
// event or the call that proves a state (a call in the devhost's log, a
// subscription open, an answer taken in by the page, a frame drawn after it),
// never for a fixed time. The caps on those waits only end a test that
// would otherwise hang; they are generous, and one factor scales them all.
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

/**
 * Every cap on a wait (waitFor, playwright's actions, the devhost's start) is
 * multiplied by QV_TEST_TIME_SCALE (default 1), for slower machines than
 * ours; no test has a number of its own.
 */
export const TIME_SCALE = (() => {
  const v = Number(process.env.QV_TEST_TIME_SCALE || 1);
  if (!(v > 0)) throw new Error(`QV_TEST_TIME_SCALE must be a positive number, not ${process.env.QV_TEST_TIME_SCALE}`);
  return v;
})();
export const scaled = (ms) => Math.ceil(ms * TIME_SCALE);
/** The cap of every wait, before scaling. */
const WAIT_CAP_MS = 60000;
/** The cap of every wait, scaled: for the waits that take a number (e.g. `route.fetch`). */
export const WAIT_CAP = scaled(WAIT_CAP_MS);

export function assert(cond, what) {
  if (!cond) throw new Error(`assertion failed: ${what}`);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

/** Waits until fn answers something true, and answers that; fails after the scaled cap. */
export async function waitFor(fn, what) {
  const end = Date.now() + WAIT_CAP;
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
    const timer = setTimeout(() => reject(new Error(`devhost did not start: ${stderr}`)), WAIT_CAP);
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
  const logged = () =>
    fs.existsSync(log) ? fs.readFileSync(log, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  const port = Number(new URL(ready.url).port);
  return {
    ...ready,
    port,
    base: `http://127.0.0.1:${port}`,
    log,
    home,
    pageUrl: `${ready.url}?token=${encodeURIComponent(ready.token)}&qv-test=1`,
    /** Every command call so far, as {cmd, args}. */
    calls: () => logged().filter((c) => c.cmd !== MARK),
    /** Every command call so far, the markers of `settled` included. */
    logged,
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

/**
 * Runs in every page before its own scripts and records, for the tests'
 * waits, what the page did: each command it sent through the bridge (and
 * whether the page has read its answer yet), and the events its bridge asked
 * the event stream for.
 */
function pageProbe() {
  const probe = { sent: [], events: new Set(), sources: new Set() };
  Object.defineProperty(window, "__qvProbe", { value: probe });
  const fetchFn = window.fetch;
  window.fetch = function (input, init) {
    const url = typeof input === "string" ? input : String(input?.url ?? input);
    const m = /\/invoke\/([^?]*)/.exec(url);
    const p = fetchFn.call(this, input, init);
    if (m) {
      const call = { cmd: decodeURIComponent(m[1]), answered: false };
      probe.sent.push(call);
      const done = () => (call.answered = true);
      // Read alongside the bridge, which reads the body right after.
      p.then((r) => r.clone().text()).then(done, done);
    }
    return p;
  };
  const addListener = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function (type, ...rest) {
    probe.sources.add(this);
    probe.events.add(String(type));
    return addListener.call(this, type, ...rest);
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
    timeout: 3 * WAIT_CAP,
  });
  ctx.setDefaultTimeout(WAIT_CAP);
  ctx.setDefaultNavigationTimeout(WAIT_CAP);
  await ctx.addInitScript(pageProbe);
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
  await page.getByTestId("frame").waitFor();
  await page.waitForFunction(() => window.__QUORVANTA_TEST__ !== undefined);
}

/** The commands the page has sent through the bridge so far, in order (answered or not). */
export function sent(page) {
  return page.evaluate((mark) => window.__qvProbe.sent.map((c) => c.cmd).filter((c) => c !== mark), MARK);
}

/** How many answers to `cmd` the page has read. */
export function answered(page, cmd) {
  return page.evaluate((name) => window.__qvProbe.sent.filter((c) => c.cmd === name && c.answered).length, cmd);
}

/** Waits until the page has read the answer to every `cmd` it sent so far. */
export function allAnswered(page, cmd) {
  return waitFor(
    () => page.evaluate((name) => window.__qvProbe.sent.every((c) => c.cmd !== name || c.answered), cmd),
    `every ${cmd} answered`,
  );
}

/**
 * Waits until the page listens to every event named and its event stream is
 * open, so that an event sent from now on reaches the page's handlers.
 */
export async function listening(page, names) {
  await page.waitForFunction(
    (ns) => {
      const p = window.__qvProbe;
      return [...p.sources].some((s) => s.readyState === EventSource.OPEN) && ns.every((n) => p.events.has(n));
    },
    names,
  );
}

/** The scan events; the page subscribes to them once its start sequence has ended. */
export const SCAN_EVENTS = ["scan-progress", "scan-complete", "scan-error"];

/** Waits until the page has ended its start sequence and follows scans. */
export const followingScans = (page) => listening(page, SCAN_EVENTS);

/**
 * Waits until the page has drawn two frames and run a task after them: what
 * the page's state held before has been rendered, and the effects of that
 * render have run. A check that something is not shown follows this.
 */
export function painted(page) {
  return page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))),
  );
}

/**
 * Waits in the page for a timer of `ms`: every timer the page had set for
 * less than that has fired by then, however slow the machine is (timers fire
 * in the order they are due). For checks that a debounced call was not made.
 */
export function afterPageTimers(page, ms) {
  return page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);
}

const MARK = "test_mark";
let marks = 0;

/**
 * Proves that the calls the page sent so far have reached the devhost: the
 * page sends a marker call (a command nobody answers) after them, and the
 * devhost logs calls as they arrive. `calls()` leaves the markers out. A
 * check that the page called nothing follows this.
 */
export async function settled(page, host) {
  const n = ++marks;
  await page.evaluate(([cmd, mark]) => window.__QUORVANTA__.invoke(cmd, { mark }).catch(() => {}), [MARK, n]);
  await waitFor(() => host.logged().some((c) => c.cmd === MARK && c.args.mark === n), "the marker call");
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
  await waitFor(async () => !(await host.invoke("is_scanning")) && (await host.invoke("get_snapshot"))?.root === want, `the scan of ${want}`);
  if ((await state(page)).snapshot?.root !== want) await page.evaluate(() => window.__QUORVANTA_TEST__.scan().refreshSnapshot());
  await waitFor(async () => (await state(page)).snapshot?.root === want, "the scan result in the page");
}
