// Staging a thousand paths in one run, in headless Chromium against the
// devhost: "Stage all extras" (Duplicates, 1,200 file rows on screen) and
// "Stage all listed" (the Caches category's items, which then opens Cleanup).
// Each run's main-thread time in the page (Chromium's TaskDuration) is set
// against that of a bare loop making the same stage_path calls through the
// bridge from the same screen. Target: at most 1.5× the bare loop.
//
//   node bench/stage_all_bench.mjs [BUILD_DIR] [ROUNDS]
//
// Needs the page's packages (ui/node_modules or <build>/ui/node_modules) for playwright-core.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] || path.join(here, "../build"));
const rounds = Number(process.argv[3] || 3);
process.env.QV_DEVHOST = path.join(build, "quorvanta-devhost");
process.env.QV_UI_DIST ||= path.join(build, "ui/dist");
if (!process.env.QV_NODE_MODULES && fs.existsSync(path.join(build, "ui/node_modules"))) process.env.QV_NODE_MODULES = path.join(build, "ui/node_modules");

const { makeHome, openBrowser, openPage, scanFromPage, startDevhost, state, waitFor, cleanUp } = await import("../tests/browser/lib.mjs");

const GROUPS = 200; // find_duplicates' default limit
const COPIES = 6; // 200 × 5 extras = 1,000
const CACHES = 1000;

const { home } = makeHome();
for (let g = 0; g < GROUPS; g++) {
  const bytes = Buffer.alloc(65536, 0);
  bytes.writeUInt32LE(g, 0);
  for (let c = 0; c < COPIES; c++) {
    const p = path.join(home, "Dups", `g${g}`, `copy${c}.bin`);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, bytes);
    const t = new Date(Date.UTC(2024, 0, 1 + c)); // the first copy is the kept one
    fs.utimesSync(p, t, t);
  }
}
for (let i = 0; i < CACHES; i++) {
  const p = path.join(home, "Library/Caches", `com.example.c${i}`);
  fs.mkdirSync(p, { recursive: true });
  fs.writeFileSync(path.join(p, "blob"), Buffer.alloc(4096, 1));
}

// Whatever happens, the devhost and the browser end with the run.
try {
  const host = await startDevhost(home);
  const { page } = await openBrowser();
  await openPage(page, host);
  await waitFor(() => host.commands().includes("is_scanning"), "the start sequence");
  await page.waitForTimeout(300);
  await scanFromPage(page, host);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");

  /** Main-thread time (ms) and wall time (ms) of `work`. */
  async function measure(work) {
    const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    const t0 = await task();
    const w0 = performance.now();
    await work();
    const wall = performance.now() - w0;
    return { main: ((await task()) - t0) * 1000, wall };
  }

  /** The same stage_path calls as a bare loop in the page, through the bridge. */
  const bareLoop = (paths, source) =>
    measure(() =>
      page.evaluate(
        async ([paths, source]) => {
          for (const p of paths) {
            try {
              await window.__QUORVANTA__.invoke("stage_path", { path: p, source });
            } catch {
              // as the page's runs do
            }
          }
        },
        [paths, source],
      ),
    );

  /** Waits for a cheap condition in the page, checked ten times a second, so that waiting costs the page next to nothing. */
  const settled = (fn, arg) => page.waitForFunction(fn, arg, { polling: 100, timeout: 300000 });

  async function assertStaged(n) {
    const got = (await state(page)).staged.length;
    if (got !== n) throw new Error(`staged ${got}, expected ${n}`);
  }

  async function unstageAll() {
    await host.invoke("unstage_all");
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().refreshStaged());
    await waitFor(async () => (await state(page)).staged.length === 0, "nothing staged");
  }

  const report = await host.invoke("find_duplicates", { minSize: 65536, limit: GROUPS });
  const extras = report.groups.flatMap((g) => g.files.filter((f) => f.role === "Extra").map((f) => f.path));
  const cached = (await host.invoke("get_category_items", { categoryId: "caches" })).items.map((n) => n.path);
  console.log(`${extras.length} extras in ${report.groups.length} groups; ${cached.length} cache items`);

  const results = { dups: [], listed: [] };
  for (let r = 0; r < rounds; r++) {
    // Duplicates: the report on screen, then the bare loop and "Stage all extras" from it.
    await page.locator('[data-room="duplicates"]').click();
    await page.getByRole("button", { name: "Find duplicates" }).click();
    await page.getByTestId("dup-group").nth(GROUPS - 1).waitFor({ timeout: 120000 });
    await unstageAll();
    const bare = await bareLoop(extras, "duplicates");
    await unstageAll();
    const button = page.getByRole("button", { name: "Stage all extras" });
    const run = await measure(async () => {
      await button.click();
      await settled(() => {
        const b = [...document.querySelectorAll("button")].find((e) => e.textContent === "Stage all extras");
        return !b.disabled && window.__QUORVANTA_TEST__.scan().staged.length > 0;
      });
    });
    await assertStaged(extras.length);
    results.dups.push({ bare, run });

    // A category of 1,000 items: the bare loop from its screen, then "Stage all listed" until Cleanup lists them.
    await unstageAll();
    await page.locator('[data-room="overview"]').click();
    await page.locator('[data-category="caches"] button').click();
    await page.locator("[data-item]").nth(cached.length - 1).waitFor({ state: "attached", timeout: 60000 });
    const bare2 = await bareLoop(cached, "overview");
    await unstageAll();
    const run2 = await measure(async () => {
      await page.getByRole("button", { name: "Stage all listed" }).click();
      await settled((n) => document.querySelectorAll("[data-staged]").length === n, cached.length);
    });
    await assertStaged(cached.length);
    results.listed.push({ bare: bare2, run: run2 });
    await unstageAll();
  }

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [name, label, n] of [
    ["dups", '"Stage all extras"', extras.length],
    ["listed", '"Stage all listed"', cached.length],
  ]) {
    const rs = results[name];
    for (const [i, { bare, run }] of rs.entries())
      console.log(
        `${label} round ${i + 1}: page main thread ${run.main.toFixed(0)} ms against the bare loop's ${bare.main.toFixed(0)} ms ` +
          `(${(run.main / bare.main).toFixed(2)}×); wall ${run.wall.toFixed(0)} ms against ${bare.wall.toFixed(0)} ms`,
      );
    const ratio = median(rs.map(({ bare, run }) => run.main / bare.main));
    console.log(`${label}, ${n} files: median ratio ${ratio.toFixed(2)}× (target at most 1.5×)`);
  }
} finally {
  await cleanUp();
}
