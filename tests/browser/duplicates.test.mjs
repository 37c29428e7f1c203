// The Duplicates view against the devhost: the report after a scan, and
// staging the extra copies without ever taking the kept one.
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, makeHome, openBrowser, openPage, run, scanFromPage, startDevhost, state, waitFor } from "./lib.mjs";

function copies(home, bytes, fill, rels) {
  for (const [i, rel] of rels.entries()) {
    const p = path.join(home, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, Buffer.alloc(bytes, fill));
    // Oldest first: the first path is the kept copy.
    const t = new Date(Date.UTC(2024, 0, 1 + i));
    fs.utimesSync(p, t, t);
  }
}

async function duplicatesView(home) {
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await waitFor(() => host.commands().includes("is_scanning"), "the start sequence");
  await scanFromPage(page, host);
  await page.click('[data-room="duplicates"]');
  return { host, page, errors };
}

const staged = (host) => host.calls().filter((c) => c.cmd === "stage_path").map((c) => c.args);

await run({
  async "find duplicates after a scan; each group keeps its first file and stages the rest"() {
    const { home } = makeHome();
    // 100 KiB and 80 KiB, whole pages, so the size on disk equals the length.
    copies(home, 102400, 1, ["a/photo.jpg", "b/photo.jpg", "c/photo copy.jpg"]);
    copies(home, 81920, 2, ["x/song.mp3", "y/song.mp3"]);
    const { host, page, errors } = await duplicatesView(home);

    assertEqual(await page.getByTestId("dup-heading").textContent(), "Duplicates", "heading before");
    assertEqual(
      await page.getByTestId("dup-subtitle").textContent(),
      "Find files that match byte-for-byte. Runs locally with blake3.",
      "subtitle before",
    );
    await page.getByText("Click Find duplicates to analyze the last scan index.").waitFor();
    await page.getByRole("button", { name: "Find duplicates" }).click();
    await page.getByTestId("dup-group").nth(1).waitFor();
    assertEqual(host.calls().find((c) => c.cmd === "find_duplicates").args, { minSize: 65536, limit: 200 }, "defaults sent");

    // 2 × 102,400 + 81,920 bytes in extra copies.
    assertEqual(await page.getByTestId("dup-heading").textContent(), "287 KB in extra copies", "heading");
    assertEqual(
      await page.getByTestId("dup-subtitle").textContent(),
      "5 files in 2 groups, matched by content hash. Hard links are collapsed; APFS clones that share storage are left alone when detected.",
      "subtitle",
    );
    const first = page.getByTestId("dup-group").first();
    assertEqual(await first.getByTestId("dup-name").textContent(), "photo.jpg", "group name");
    assert((await first.textContent()).includes("3 copies, 102 KB each"), "copies and size");
    assertEqual(await first.getByTestId("dup-role").allTextContents(), ["Kept", "Extra", "Extra"], "roles");
    await page.getByRole("button", { name: "Re-scan" }).waitFor();

    await first.getByRole("button", { name: "Keep first, stage the rest" }).click();
    await waitFor(() => staged(host).length === 2, "two extras staged");
    assertEqual(
      staged(host),
      [
        { path: path.join(home, "b/photo.jpg"), source: "duplicates" },
        { path: path.join(home, "c/photo copy.jpg"), source: "duplicates" },
      ],
      "only the extras, in order",
    );

    // Stage all extras: the song's extra, and the photos' again (already staged, skipped by the set).
    await page.getByRole("button", { name: "Stage all extras" }).click();
    await waitFor(() => staged(host).length === 5, "every extra offered");
    const paths = staged(host).map((a) => a.path);
    assert(!paths.includes(path.join(home, "a/photo.jpg")) && !paths.includes(path.join(home, "x/song.mp3")), "kept files never staged");
    await waitFor(async () => (await state(page)).staged.length === 3, "three items staged");
    assertEqual(await page.getByTestId("staged-badge").textContent(), "3", "the sidebar count");
    assertEqual(errors, [], "page errors");
  },

  async "stage all extras: the buttons are disabled while the run lasts, and the staged set is stored once, at its end"() {
    const { home } = makeHome();
    for (const g of [1, 2, 3]) copies(home, 65536 + 4096 * g, g, [`k/${g}.bin`, `e1/${g}.bin`, `e2/${g}.bin`]);
    const { page, errors } = await duplicatesView(home);
    await page.getByRole("button", { name: "Find duplicates" }).click();
    await page.getByTestId("dup-group").nth(2).waitFor();

    // The third call waits until released.
    let calls = 0;
    let release;
    const held = new Promise((r) => (release = r));
    await page.route("**/invoke/stage_path", async (route) => {
      if (++calls === 3) await held;
      await route.continue();
    });
    const renders = () => page.evaluate(() => window.__QUORVANTA_TEST__.renders.sidebar ?? 0);
    const before = await renders();
    const all = page.getByRole("button", { name: "Stage all extras" });
    await all.click();
    await waitFor(() => calls === 3, "the run under way");
    assert(await all.isDisabled(), "Stage all extras disabled while the run lasts");
    for (const b of await page.getByRole("button", { name: "Keep first, stage the rest" }).all())
      assert(await b.isDisabled(), "Keep first, stage the rest disabled too");
    assertEqual([(await state(page)).staged.length, await page.getByTestId("staged-badge").count()], [0, 0], "nothing stored on the way");

    release();
    await waitFor(async () => (await state(page)).staged.length === 6, "the six extras stored");
    await waitFor(() => all.isEnabled(), "enabled again after the run");
    assertEqual(await page.getByTestId("staged-badge").textContent(), "6", "the sidebar count");
    assertEqual((await renders()) - before, 1, "the sidebar drawn once for the whole run");
    assertEqual(calls, 6, "one call per extra");
    assertEqual(errors, [], "page errors");
  },

  async "without a scan only the hint; a failed search keeps the report"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    await page.click('[data-room="duplicates"]');
    await page.getByText("Scan first, then find byte-matched duplicates.").waitFor();
    assertEqual(await page.getByRole("button").filter({ hasText: "Find duplicates" }).count(), 0, "no button");

    copies(home, 102400, 3, ["p/a.bin", "q/a.bin"]);
    await scanFromPage(page, host);
    await page.getByRole("button", { name: "Find duplicates" }).click();
    await page.getByTestId("dup-group").waitFor();
    let failed = false;
    await page.route("**/invoke/find_duplicates", async (route) => {
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("hashing failed") });
      failed = true;
    });
    await page.getByRole("button", { name: "Re-scan" }).click();
    await waitFor(() => failed, "the failed search");
    await page.getByRole("button", { name: "Re-scan", disabled: false }).waitFor();
    assertEqual(await page.getByTestId("dup-group").count(), 1, "the report stays");
    assertEqual(await page.getByText("hashing failed").count(), 0, "the failure is not shown");
  },
});
