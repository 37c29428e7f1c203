// The page's speed on a large scan, in headless Chromium against the devhost,
// timed with performance marks inside the page:
//   - the Overview painted after "scan-complete" (target: at most 300 ms);
//   - in the Space view, a click on an item until the inspector shows it
//     (target: at most 100 ms);
//   - a switch of map mode until the new drawing is shown (target: at most 100 ms).
// "Shown" is the first animation frame after the change is in the document.
//
//   node bench/page_speed_bench.mjs [BUILD_DIR] [TREE] [ROUNDS]
//
// TREE defaults to bench/fixtures/scan-tree (bench/scan_gen.py makes it:
// 1,000,000 files). Needs the page's packages (ui/node_modules) for playwright-core.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] || path.join(here, "../build"));
const tree = path.resolve(process.argv[3] || path.join(here, "fixtures/scan-tree"));
const rounds = Number(process.argv[4] || 5);
process.env.QV_DEVHOST = path.join(build, "quorvanta-devhost");
if (!fs.existsSync(path.join(tree, ".scan-gen"))) execFileSync("python3", [path.join(here, "scan_gen.py"), tree], { stdio: "inherit" });

const { makeHome, openBrowser, openPage, startDevhost, state, waitFor, cleanUp } = await import("../tests/browser/lib.mjs");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms (${xs.map((x) => x.toFixed(0)).join(", ")})`;

// In the page: a helper that resolves with the time from a mark until `done()`
// holds and one animation frame has passed.
const PAGE_HELPERS = () => {
  window.__until = (mark, done) =>
    new Promise((resolve) => {
      const check = () => {
        if (!done()) return false;
        requestAnimationFrame(() => {
          performance.mark(`${mark}:shown`);
          resolve(performance.measure(mark, mark, `${mark}:shown`).duration);
        });
        return true;
      };
      if (check()) return;
      const mo = new MutationObserver(() => check() && mo.disconnect());
      mo.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
};

const { home } = makeHome();
const host = await startDevhost(home);
const { page } = await openBrowser();
await openPage(page, host);
await waitFor(() => host.commands().includes("is_scanning"), "the start sequence");
await page.waitForTimeout(300);
await page.evaluate(PAGE_HELPERS);

// 1. The Overview after "scan-complete", for each of the rounds' scans.
const overview = [];
for (let i = 0; i < Math.min(rounds, 3); i++) {
  const waiting = page.evaluate(async () => {
    await new Promise((resolve) =>
      window.__QUORVANTA__.listen("scan-complete", () => {
        performance.mark("scan-complete");
        resolve();
      }),
    );
    return window.__until("scan-complete", () => document.querySelector('[data-testid="overview"] [data-testid="found"]'));
  });
  await page.evaluate((p) => window.__QUORVANTA_TEST__.scan().startScan(p), tree);
  overview.push(await waiting);
  await waitFor(async () => !(await state(page)).scanning, "the scan's end", 120000);
}
const files = (await state(page)).snapshot.totalItems;

// 2. Space: clicks on items until the inspector shows them.
await page.locator('[data-room="space"]').click();
await page.getByTestId("map-treemap").waitFor();
await waitFor(() => page.locator("[data-testid=map-area] [data-node]").count(), "the map");
const clicks = [];
for (let i = 0; i < rounds; i++) {
  clicks.push(
    await page.evaluate(async (i) => {
      const nodes = [...document.querySelectorAll("[data-testid=map-area] [data-node]")];
      const target = nodes[(i * 7 + 1) % nodes.length];
      const want = target.dataset.node.split("/").pop();
      performance.mark(`click-${i}`);
      target.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      return window.__until(`click-${i}`, () => document.querySelector('[data-testid="inspector-name"]')?.textContent === want);
    }, i),
  );
  await page.waitForTimeout(300); // let the reload after the selection settle
}

// 3. Mode switches.
const MODES = [
  ["Folders", "bar-list"],
  ["Sunburst", "map-sunburst"],
  ["Flame", "map-flame"],
  ["Bubbles", "map-bubbles"],
  ["Mind Map", "mind-map"],
  ["Age Map", "age-map"],
  ["Treemap", "map-treemap"],
];
const switches = [];
for (let r = 0; r < rounds; r++) {
  for (const [label, id] of MODES) {
    switches.push(
      await page.evaluate(
        async ([label, id, k]) => {
          const chip = [...document.querySelectorAll('[data-testid="chips"] button')].find((b) => b.textContent === label);
          performance.mark(`mode-${k}`);
          chip.click();
          return window.__until(`mode-${k}`, () => document.querySelector(`[data-testid="${id}"] [data-node]`));
        },
        [label, id, `${r}-${label}`],
      ),
    );
  }
}

console.log(`scan of ${files.toLocaleString()} items in ${tree}`);
console.log(`Overview painted after scan-complete: ${fmt(overview)} (target: at most 300 ms)`);
console.log(`Space, click to inspector: ${fmt(clicks)} (target: at most 100 ms)`);
console.log(`Space, mode switch: ${fmt(switches)} (target: at most 100 ms)`);
await cleanUp();
process.exit(0);
