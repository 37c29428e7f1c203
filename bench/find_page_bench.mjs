// Keystroke to painted results in the Find view, in Chromium against the
// devhost, with the find index of a large scan; and the Duplicates view's
// rendering of 200 groups.
//
// Usage: node bench/find_page_bench.mjs [BUILD_DIR] [TREE]
//   BUILD_DIR defaults to build; TREE to bench/fixtures/scan-tree (made by
//   scan_gen.py when it is missing).
// Targets: p95 keystroke-to-paint at most 50 ms over typed words; 200 groups
// rendered in at most 200 ms.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, "..");
const build = path.resolve(process.argv[2] || path.join(source, "build"));
const tree = path.resolve(process.argv[3] || path.join(here, "fixtures/scan-tree"));
process.env.QV_DEVHOST ||= path.join(build, "quorvanta-devhost");
const { makeHome, openBrowser, openPage, startDevhost, state, waitFor } = await import("../tests/browser/lib.mjs");

if (!fs.existsSync(path.join(tree, ".scan-gen"))) {
  const r = spawnSync("python3", [path.join(here, "scan_gen.py"), tree], { stdio: "inherit" });
  if (r.status !== 0) process.exit(1);
}

const WORDS = ["image", "file0042", "leaf012", "mid07", "jpg", "ext:dat file01"];
const KEY_GAP_MS = 120;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const fmt = (v) => `${v.toFixed(1)} ms`;

const { root: homeRoot, home } = makeHome();
const host = await startDevhost(home);
const { page, close } = await openBrowser();
try {
  await openPage(page, host);
  await waitFor(() => host.commands().includes("is_scanning"), "the start sequence");
  const t0 = Date.now();
  await page.evaluate((root) => window.__QUORVANTA_TEST__.scan().startScan(root), tree);
  await waitFor(async () => (await state(page)).snapshot?.root === tree, "the scan", 15 * 60_000);
  const items = (await state(page)).snapshot.totalItems;
  console.log(`scanned ${items} items in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

  await page.click('[data-room="find"]');
  const box = page.getByPlaceholder("Search files and folders");
  await box.waitFor();
  await page.evaluate(() => {
    window.__keys = [];
    window.addEventListener("keydown", () => window.__keys.push(performance.now()), { capture: true });
  });

  // One pass over the words; `label` names the transport it ran with.
  const measure = async (label) => {
    const latencies = [];
    const perWord = [];
    // Where the time goes, per search: the request's round trip as the browser
    // saw it (resource timing), and from its answer to the paint.
    const trips = [];
    const renders = [];
    for (const word of WORDS) {
      await page.keyboard.press("Escape");
      await page.waitForTimeout(100);
      await page.evaluate(() => {
        window.__keys = [];
        performance.clearMarks("qv-find-painted");
        performance.clearResourceTimings();
      });
      for (const ch of word) {
        await page.keyboard.type(ch);
        await page.waitForTimeout(KEY_GAP_MS);
      }
      await page.waitForTimeout(500);
      const got = await page.evaluate(() => {
        const paints = performance.getEntriesByName("qv-find-painted").map((m) => m.startTime);
        return window.__keys.map((k) => {
          const p = paints.find((t) => t > k);
          return p === undefined ? null : p - k;
        });
      });
      const split = await page.evaluate(() => {
        const paints = performance.getEntriesByName("qv-find-painted").map((m) => m.startTime);
        return performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/invoke/find_files"))
          .map((e) => {
            const p = paints.find((t) => t > e.responseEnd);
            return [e.responseEnd - e.startTime, p === undefined ? null : p - e.responseEnd];
          });
      });
      for (const [trip, render] of split) {
        trips.push(trip);
        if (render !== null && render < 1000) renders.push(render);
      }
      const missing = got.filter((v) => v === null).length;
      if (missing) console.log(`  ${word}: ${missing} keystroke(s) without a paint`);
      const ok = got.filter((v) => v !== null);
      latencies.push(...ok);
      const rows = await page.getByTestId("find-row").count();
      perWord.push(`${JSON.stringify(word)}: max ${fmt(Math.max(...ok))}, ${rows} rows`);
    }
    for (const line of perWord) console.log(`  ${line}`);
    console.log(`Find, ${label}:`);
    console.log(
      `  keystroke to paint over ${latencies.length} keystrokes: p50 ${fmt(pct(latencies, 50))}, ` +
        `p95 ${fmt(pct(latencies, 95))}, max ${fmt(Math.max(...latencies))} (target p95 <= 50 ms)`,
    );
    console.log(
      `  of it: request round trip in the browser p50 ${fmt(pct(trips, 50))}, p95 ${fmt(pct(trips, 95))}; ` +
        `answer to paint p50 ${fmt(pct(renders, 50))}, p95 ${fmt(pct(renders, 95))}`,
    );
  };
  await measure("typed words");

  // 200 duplicate groups of three files each, answered at once, so that only the rendering counts.
  const groups = Array.from({ length: 200 }, (_, g) => ({
    hash: g.toString(16).padStart(64, "0"),
    name: `clip-${g}.mov`,
    size: 1_000_000 + g,
    copies: 3,
    files: [0, 1, 2].map((i) => ({
      path: `${home}/Movies/set${g}/copy${i}/clip-${g}.mov`,
      modified: 1_700_000_000 + i * 86400,
      role: i === 0 ? "Kept" : "Extra",
    })),
  }));
  const report = { groups, extraBytes: 400_000_000, fileCount: 600, groupCount: 200 };
  await page.route("**/invoke/find_duplicates", (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(report) }),
  );
  const dupRenders = [];
  for (let round = 0; round < 5; round++) {
    await page.click('[data-room="overview"]');
    await page.click('[data-room="duplicates"]');
    await page.evaluate(() => performance.clearMarks("qv-dup-answer"));
    await page.getByRole("button", { name: "Find duplicates" }).click();
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const check = () => {
            const answer = performance.getEntriesByName("qv-dup-answer")[0];
            if (answer && document.querySelectorAll('[data-testid="dup-group"]').length === 200) {
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - answer.startTime), 0));
            } else requestAnimationFrame(check);
          };
          check();
        }),
    );
    dupRenders.push(ms);
  }
  console.log(
    `Duplicates, 200 groups rendered: median ${fmt(pct(dupRenders, 50))}, max ${fmt(Math.max(...dupRenders))} (target <= 200 ms)`,
  );
} finally {
  await close();
  host.stop();
  fs.rmSync(homeRoot, { recursive: true, force: true });
}
process.exit(0);
