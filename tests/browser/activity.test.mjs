// The Activity view against the devhost, with the activity log, the cleanup
// batches and the snapshots written into the fixture home's data folder.
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, followingScans, makeHome, openBrowser, openPage, run, startDevhost, state, waitFor, writeFile } from "./lib.mjs";
import { dataDir, event, now, trashedBatch, writeActivity, writeRestorable } from "./activity_fixture.mjs";

async function activityPage(home) {
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await page.click('[data-room="activity"]');
  await waitFor(() => host.commands().includes("list_restorable"), "the view loaded");
  return { host, page, errors };
}

const text = async (loc) => (await loc.textContent()).trim();
const texts = (loc) => loc.evaluateAll((els) => els.map((e) => e.textContent.trim()));

run({
  async "restore: the banner, and Restore in the history within 5 seconds of a batch"() {
    const { home } = makeHome();
    fs.mkdirSync(path.join(home, "Documents"), { recursive: true });
    const t = now();
    const b1 = trashedBatch(home, "one.log", t - 100, 3_000_000_000);
    b1.items.push(trashedBatch(home, "two.log", t - 100, 0).items[0]);
    const b2 = trashedBatch(home, "three.log", t - 206, 1_000);
    const done = { ...trashedBatch(home, "old.log", t - 300, 5), restored: true };
    writeRestorable(home, [b1, b2, done]);
    writeActivity(home, [
      event("cleanup", t - 97, { title: "Moved items to Trash", bytes: 3_000_000_000 }), // 3 s from b1
      event("cleanup", t - 200, { title: "Moved items to Trash", bytes: 1_000 }), // 6 s from b2
      event("scan", t - 100, { title: "Scan completed" }), // not a cleanup
    ]);
    const { host, page, errors } = await activityPage(home);

    const banner = page.getByTestId("restore-banner");
    await banner.waitFor();
    assert((await text(banner)).includes("Put back 2 item(s) from Trash to their original paths (3.0 GB)."), await text(banner));
    const rows = page.getByTestId("event-row");
    await waitFor(async () => (await rows.count()) === 3, "three events");
    const offers = await rows.evaluateAll((els) => els.map((e) => [...e.querySelectorAll("button")].map((b) => b.textContent)));
    assertEqual(offers, [["Restore"], [], []], "Restore only on the cleanup 3 s from a batch");

    await banner.getByRole("button", { name: "Restore" }).click();
    await waitFor(async () => (await page.getByTestId("restore-message").count()) > 0, "the message");
    assertEqual(await text(page.getByTestId("restore-message")), "Restored 2 item(s)", "message");
    const restore = host.calls().find((c) => c.cmd === "restore_cleanup");
    assertEqual(restore.args, { batchId: b1.id }, "the newest restorable batch");
    assert(fs.existsSync(path.join(home, "Documents/one.log")), "the item is back");
    await waitFor(async () => (await text(banner)).includes("Put back 1 item(s)"), "the next batch offered after reloading");
    assertEqual(errors, [], "page errors");
  },

  async "a failed restore shows its error"() {
    const { home } = makeHome();
    const t = now();
    const b = trashedBatch(home, "gone.log", t - 10, 10);
    fs.rmSync(b.items[0].trashPath);
    writeRestorable(home, [b]);
    const { page } = await activityPage(home);
    await page.getByTestId("restore-banner").getByRole("button", { name: "Restore" }).click();
    await waitFor(async () => (await page.getByTestId("restore-message").count()) > 0, "the message");
    const msg = await text(page.getByTestId("restore-message"));
    assert(msg.startsWith("Restore failed for all 1: "), msg);
  },

  async "cards, the twelve weeks and the history"() {
    const { home } = makeHome();
    const t = now();
    writeActivity(
      home,
      [
        event("compress", t - 5, { title: "Compressed media", detail: "2 files", bytes: 40_000_000 }),
        event("cleanup", t - 10, { title: "Moved items to Trash", detail: "3 moved · 0 failed", bytes: 2_000_000_000 }),
      ],
      2_040_000_000,
    );
    const { page } = await activityPage(home);
    const card = (id) => text(page.getByTestId(id));
    await waitFor(async () => (await card("card-cleanups")).includes("1 cleanups"), "the summary");
    assert((await card("card-given-back")).includes("+2.0 GB this month"), await card("card-given-back"));
    assert((await card("card-cleanups")).includes("2.0 GB moved to the Trash"), await card("card-cleanups"));
    assert((await card("card-compress")).includes("0 apps · 1 compressed"), await card("card-compress"));
    assert((await card("card-compress")).includes("40.0 MB saved by compressing"), await card("card-compress"));
    assert((await card("card-scans")).includes("No scans yet"), await card("card-scans"));

    const heights = await page.getByTestId("week-bar").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height));
    assertEqual(heights, [4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 120], "empty weeks keep a 4 px bar");
    assertEqual(await texts(page.getByTestId("week-size")), ["", "", "", "", "", "", "", "", "", "", "", "2.0 GB"], "sizes above");
    assert((await text(page.getByTestId("history"))).includes("2 events"), "the pill");
  },

  async "an empty log"() {
    const { home } = makeHome();
    const { page } = await activityPage(home);
    await waitFor(async () => (await text(page.getByTestId("card-given-back"))).includes("No reclaim yet"), "the summary");
    assert((await text(page.getByTestId("history"))).includes("Cleanups, compressions, and scans will appear here."), "empty history");
    assertEqual(await page.getByTestId("restore-banner").count(), 0, "no banner");
    assert((await text(page.getByTestId("compare-box"))).includes("Nothing to compare yet."), "nothing to compare");
  },

  async "snapshots: Save snapshot, then a comparison; a folder 2 GB smaller is in Shrank"() {
    const { home } = makeHome();
    writeFile(path.join(home, "Big/a.bin"), 8192);
    writeFile(path.join(home, "Other/b.bin"), 4096);
    const { host, page } = await activityPage(home);
    // The page follows scans once its start sequence has ended.
    await followingScans(page);
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().startScan());
    await waitFor(async () => (await state(page)).snapshot?.root === home, "the scan");

    await page.getByRole("button", { name: "Save snapshot" }).click();
    const row = page.getByTestId("snapshot-row");
    await row.first().waitFor();
    assertEqual(host.calls().find((c) => c.cmd === "save_snapshot").args, { name: null }, "saved without a name");
    assert((await text(row.first())).includes(`${home} · `), await text(row.first()));
    await row.first().click();
    await page.getByTestId("comparison").waitFor();
    assert((await text(page.getByTestId("comparison"))).includes("No folder size changes."), "nothing changed");

    // The saved figure of Big is made 2 GB larger than it is now.
    const file = path.join(dataDir(home), "snapshots.json");
    const store = JSON.parse(fs.readFileSync(file, "utf8"));
    const big = store.items[0].folders.find((f) => f.name === "Big");
    big.sizeOnDisk += 2_000_000_000;
    fs.writeFileSync(file, JSON.stringify(store, null, 2));
    await page.click('[data-room="overview"]');
    await page.click('[data-room="activity"]');
    await row.first().click();
    await page.getByTestId("shrank").getByTestId("delta-row").first().waitFor();
    assertEqual(await texts(page.getByTestId("shrank").getByTestId("delta-row")), ["Big2.0 GB"], "Big shrank by 2.0 GB");
    assertEqual(await page.getByTestId("grew").getByTestId("delta-row").count(), 0, "nothing grew");
  },
});
