// The views at the smallest window, 960 by 640: no text is cut unless it is
// cut with "…" on purpose (see fit.mjs), in either theme.
import fs from "node:fs";
import path from "node:path";
import { event, now, trashedBatch, writeActivity, writeRestorable } from "./activity_fixture.mjs";
import { cutTexts } from "./fit.mjs";
import { assertEqual, makeHome, openBrowser, openPage, painted, run, sent, startDevhost, waitFor } from "./lib.mjs";
import { LSOF, makeProc, toolEnv } from "./monitor_fixture.mjs";
import { fixtureHome, scanned } from "./views.mjs";

const MIN = { width: 960, height: 640 };

/** A fourth process beside the fixture's three, with a long name, a five-digit pid and 14.6 MB resident. */
function addWebContent(proc) {
  const dir = path.join(proc, "48213");
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(
    path.join(dir, "stat"),
    "48213 (com.apple.WebKit.WebContent) S 1 1 1 0 -1 4194560 0 0 0 0 5 0 0 0 20 0 1 0 100 2000000 3565 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n",
  );
}

async function monitorAtMinimum(colorScheme) {
  const { root, home } = makeHome();
  const proc = makeProc(path.join(root, "proc"));
  addWebContent(proc);
  const lsofFile = path.join(root, "lsof.txt");
  fs.writeFileSync(lsofFile, LSOF);
  const host = await startDevhost(home, { args: ["--proc-root", proc], env: toolEnv({ QV_LSOF_FILE: lsofFile }) });
  const { page, errors } = await openBrowser({ colorScheme });
  await page.setViewportSize(MIN);
  await openPage(page, host);
  await page.click('[data-room="monitor"]');
  await page.getByTestId("port-row").first().waitFor();
  await page.locator("[data-testid=processes] tbody tr").nth(3).waitFor();
  return { page, errors };
}

/**
 * Waits until the view's loads are done: every command the page sent has been
 * answered and drawn, and drawing it sent no further command.
 */
async function settled(page) {
  let last = -1;
  await waitFor(async () => {
    const n = (await sent(page)).length;
    if (n !== last) {
      last = n;
      await waitFor(
        () => page.evaluate(() => window.__qvProbe.sent.every((c) => c.answered)),
        "every command answered",
      );
      await painted(page);
      return false;
    }
    return page.evaluate(() => document.fonts.status === "loaded");
  }, "the view's loads");
}

run({
  async "Monitor at 960×640: every figure of the cards and tables shows whole"() {
    for (const scheme of ["light", "dark"]) {
      const { page, errors } = await monitorAtMinimum(scheme);
      assertEqual(await cutTexts(page, "[data-testid=view]"), [], `${scheme}: cut texts`);
      // The figure columns in particular: each cell holds its text.
      const overflowing = await page.evaluate(() =>
        [...document.querySelectorAll("[data-testid=processes] td, [data-testid=ports] td")]
          .filter((td) => !td.classList.contains("truncate") && td.scrollWidth > td.clientWidth)
          .map((td) => td.textContent),
      );
      assertEqual(overflowing, [], `${scheme}: table cells wider than their column`);
      assertEqual(errors, [], "page errors");
    }
  },

  async "every other view at 960×640 with a scan, a cleanup and a history shown"() {
    const { home } = fixtureHome();
    const t = now();
    writeActivity(home, [
      event("cleanup", t - 100, { title: "Cleanup", detail: "Moved 12,000 items to the Trash", bytes: 5_000_000 }),
      event("scan", t - 50, { title: "Scan completed", detail: "Home (alice)" }),
    ]);
    writeRestorable(home, [trashedBatch(home, "old.txt", t - 100, 5_000_000)]);
    const host = await startDevhost(home);
    const { page, errors } = await openBrowser();
    await page.setViewportSize(MIN);
    await openPage(page, host);
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().startScan(null));
    await scanned(page, home);
    const shown = {
      overview: "[data-testid=overview]",
      space: "[data-testid=map-treemap] [data-node]",
      cleanup: "[data-testid=view]",
      duplicates: "[data-testid=view]",
      applications: "[data-testid=view]",
      activity: "[data-testid=event-row]",
      find: "[data-testid=view]",
      compress: "[data-testid=compress-header]",
      settings: "[data-testid=view]",
    };
    for (const [room, ready] of Object.entries(shown)) {
      await page.click(`[data-room="${room}"]`);
      await page.locator(ready).first().waitFor();
      // The view's first loads have answered once the page has gone quiet.
      await settled(page);
      assertEqual(await cutTexts(page, "[data-testid=frame]"), [], `${room}: cut texts`);
    }
    // The Applications tabs keep each label on one line.
    await page.click('[data-room="applications"]');
    await page.getByRole("tab", { name: "Login Items" }).waitFor();
    await painted(page);
    const lines = await page.evaluate(() =>
      [...document.querySelectorAll("[role=tab]")].map((tab) => {
        const range = document.createRange();
        range.selectNodeContents(tab);
        return [tab.textContent, new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size];
      }),
    );
    assertEqual(lines, [["Apps", 1], ["Updates", 1], ["Login Items", 1]], "Applications tabs: lines of each label");
    assertEqual(errors, [], "page errors");
  },
});
