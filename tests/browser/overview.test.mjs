// The Overview view against the devhost: welcome, the scan from "Scan Home",
// the clearable selection, a category's items and staging.
import path from "node:path";
import { assert, assertEqual, makeManyFiles, run, state, waitFor, writeFile } from "./lib.mjs";
import { answerCommand, fixtureHome, openOn, scanHome, text } from "./views.mjs";

const checkedBoxes = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-testid="categories"] input[type=checkbox]')].map((b) => [b.getAttribute("aria-label"), b.checked]),
  );

run({
  async "the welcome screen before any scan, then the scan from Scan Home shows its progress and ends on the overview"() {
    const { home } = fixtureHome();
    makeManyFiles(path.join(home, "Big"), 300, 200);
    const { host, page, errors } = await openOn(home);
    const welcome = await text(page, "welcome");
    assert(welcome.includes("Quorvanta"), "heading");
    assert(
      welcome.includes(
        "Scan your Home folder to see what’s safe to clear, what is worth a look, and how space is used — locally, never uploaded.",
      ),
      `welcome text: ${welcome}`,
    );
    await page.getByRole("button", { name: "Choose folder…" }).waitFor();

    // Everything the scanning screen showed, as it showed it.
    await page.evaluate(() => {
      window.__seen = [];
      new MutationObserver(() => {
        const p = document.querySelector('[data-testid="scan-progress"]');
        if (p && window.__seen.at(-1) !== p.textContent) window.__seen.push(p.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const renders = () => page.evaluate(() => ({ ...window.__QUORVANTA_TEST__.renders }));
    const before = await renders();
    await scanHome(page, host);
    assertEqual(host.calls().find((c) => c.cmd === "start_scan").args, { path: null }, "Scan Home scans the home folder");
    const seen = await page.evaluate(() => window.__seen);
    // The progress events re-render what shows progress, not the frame or the sidebar.
    const after = await renders();
    const delta = (k) => (after[k] ?? 0) - (before[k] ?? 0);
    assert(delta("scanning") >= seen.length, `the scanning screen follows each event (${JSON.stringify(after)})`);
    assertEqual([delta("frame"), delta("sidebar")], [0, 0], "frame and sidebar renders during the scan");
    assert(delta("banner") <= 4 && delta("overview") <= 4, `banner and view only on their own fields: ${JSON.stringify([before, after])}`);
    assertEqual(seen[0], "0 items · 0 B · starting", "the starting line");
    // A scan that ends within one frame may fold its last events into the
    // overview's render; then the shared state must still have held them.
    const progressLine = /^[\d,]+ items · [\d.]+ [KMG]?B · (walking|aggregating|done)$/;
    const phases = await page.evaluate(() => window.__QUORVANTA_TEST__.shown.map((s) => s.phase));
    assert(
      seen.slice(1).some((s) => progressLine.test(s)) || (seen.length === 1 && phases.includes("done")),
      `progress shown: ${JSON.stringify(seen)}, phases held: ${JSON.stringify(phases)}`,
    );
    assertEqual(errors, [], "page errors");
  },

  async "the found sentence, the safe categories checked, singular and plural, None and All clearable"() {
    const { home } = fixtureHome();
    const { host, page } = await openOn(home);
    await scanHome(page, host);
    assertEqual(await text(page, "found"), "Found 6.0 MB you could clear. 5.0 MB selected across 1 category.", "found");
    assertEqual(await checkedBoxes(page), [["Select Caches", true], ["Select Downloads and installers", false]], "checked");
    assertEqual([await text(page, "donut-size"), await text(page, "donut-label")], ["5.0 MB", "ready to clear"], "centre");
    assertEqual(await text(page, "stage-selection"), "Move 5.0 MB to Trash", "primary");
    assertEqual(await text(page, "selection-line"), "1 selected · 5.0 MB", "selection line");

    await page.getByLabel("Select Downloads and installers").check();
    assertEqual(await text(page, "found"), "Found 6.0 MB you could clear. 6.0 MB selected across 2 categories.", "plural");
    assertEqual([await text(page, "donut-size"), await text(page, "donut-label")], ["6.0 MB", "selected"], "centre, selected");

    await page.getByRole("button", { name: "None", exact: true }).click();
    assertEqual(
      await text(page, "found"),
      "Found 6.0 MB you could clear. 5.0 MB of it is safe to clear — check categories on the right.",
      "nothing checked",
    );
    assertEqual([await text(page, "donut-size"), await text(page, "donut-label")], ["5.0 MB", "ready to clear"], "centre, none");
    assert(await page.getByTestId("stage-selection").isDisabled(), "primary disabled with nothing checked");

    await page.getByRole("button", { name: "All clearable" }).click();
    assertEqual(await checkedBoxes(page), [["Select Caches", true], ["Select Downloads and installers", true]], "all clearable");
    // The kept categories have no checkbox, and the donut leaves out all but "other".
    const kept = await page.getByTestId("section-kept").innerText();
    assert(kept.startsWith("Kept on your Mac (") && kept.includes("Other files"), kept);
    const arcs = await page.evaluate(() => [...document.querySelectorAll("[data-arc]")].map((a) => a.dataset.arc));
    assertEqual(arcs.filter((a) => a !== "other"), ["caches", "downloads"], "donut arcs");
  },

  async "a category's items, a folder inside it, Back and Overview; the overview size only when the list differs by more than 5 %"() {
    const { home } = fixtureHome();
    const { host, page } = await openOn(home);
    await scanHome(page, host);
    const caches = await state(page).then((s) => s.snapshot.overview.categories.find((c) => c.id === "caches"));

    await page.locator('[data-category="caches"] button').click();
    await page.getByTestId("category").waitFor();
    assertEqual(host.calls().filter((c) => c.cmd === "get_category_items").map((c) => c.args), [{ categoryId: "caches" }], "asked");
    assertEqual(await text(page, "category-title"), "Caches", "title");
    // The list holds Library/Caches' child and ~/.cache once; the overview counted the nested Caches again.
    const subtitle = await text(page, "category-subtitle");
    assert(/^3 items · Browser and app caches · list 4\.\d MB · overview 5\.0 MB$/.test(subtitle), subtitle);
    assertEqual(caches.paths.length >= 2, true, "caches paths");

    const row = page.locator(`[data-item="${path.join(home, "Library/Caches/com.example")}"]`);
    await row.getByRole("button", { name: "Open folder" }).click();
    await waitFor(async () => (await text(page, "category-title")) === "com.example", "the folder");
    assertEqual(await text(page, "category-subtitle"), path.join(home, "Library/Caches/com.example"), "folder path");
    assert((await page.getByTestId("items").innerText()).includes("blob"), "folder listing");
    await page.getByRole("button", { name: "Back" }).click();
    await waitFor(async () => (await text(page, "category-title")) === "Caches", "back at the category");
    await page.getByRole("button", { name: "Overview", exact: true }).last().click();
    await page.getByTestId("overview").waitFor();

    // Within 5 %: no overview size.
    await answerCommand(page, "get_category_items", {
      value: {
        id: "caches", title: "Caches", detail: "2 items · Browser and app caches", bucket: "safe", color: "#FF9F0A",
        sizeOnDisk: 960_000, overviewSize: 1_000_000, itemCount: 1,
        items: [{ path: `${home}/a`, name: "a", isDir: false, logicalSize: 960_000, sizeOnDisk: 960_000, itemCount: 1, modified: null, childCount: 0 }],
      },
    });
    await page.locator('[data-category="caches"] button').click();
    await page.getByTestId("category").waitFor();
    assertEqual(await text(page, "category-subtitle"), "2 items · Browser and app caches · list 960 KB", "within 5 %");
  },

  async "Move {size} to Trash only stages and opens Cleanup; a category that cannot be opened shows its error"() {
    const { home } = fixtureHome();
    const { host, page } = await openOn(home);
    await scanHome(page, host);
    const caches = await state(page).then((s) => s.snapshot.overview.categories.find((c) => c.id === "caches"));

    await answerCommand(page, "get_category_items", { error: "Unknown category: caches" });
    await page.locator('[data-category="caches"] button').click();
    await waitFor(async () => (await text(page, "message")) === "Unknown category: caches", "the error text");
    await page.unroute("**/invoke/get_category_items");

    const before = host.calls().length;
    await page.getByTestId("stage-selection").click();
    await waitFor(async () => (await state(page)).room === "cleanup", "Cleanup opened");
    const calls = host.calls().slice(before);
    assertEqual(
      calls.filter((c) => c.cmd === "stage_path").map((c) => c.args),
      caches.paths.map((p) => ({ path: p, source: "overview" })),
      "each path of the checked category staged with the source overview",
    );
    assert(!calls.some((c) => c.cmd.startsWith("move_")), "nothing moved");
    const s = await state(page);
    assertEqual(s.staged.map((i) => i.path), caches.paths, "staged");
  },

  async "names from the disk are shown as text, never as markup, in every view"() {
    const { home } = fixtureHome();
    const evil = "<img src=x onerror=window.__hit=1>";
    const evilPath = path.join(home, evil);
    writeFile(path.join(evilPath, "blob"), 200_000);
    const { host, page } = await openOn(home);
    await scanHome(page, host);
    const noMarkup = async (where) =>
      assertEqual(await page.evaluate(() => [document.querySelectorAll("img").length, window.__hit ?? 0]), [0, 0], where);

    await answerCommand(page, "get_category_items", {
      value: {
        id: "caches", title: "Caches", detail: "1 items · Browser and app caches", bucket: "safe", color: "#FF9F0A",
        sizeOnDisk: 200_000, overviewSize: 200_000, itemCount: 1,
        items: [{ path: evilPath, name: evil, isDir: true, logicalSize: 1, sizeOnDisk: 200_000, itemCount: 1, modified: null, childCount: 1 }],
      },
    });
    await page.locator('[data-category="caches"] button').click();
    await page.getByTestId("category").waitFor();
    assert((await page.getByTestId("items").innerText()).includes(evil), "the category's list shows the name as text");
    await noMarkup("category");

    await page.locator('[data-room="space"]').click();
    await page.locator(`[data-node="${evilPath}"]`).first().click();
    await waitFor(async () => (await text(page, "inspector-name")) === evil, "the inspector");
    assertEqual(await text(page, "inspector-path"), `~/${evil}`, "inspector path");
    await page.getByRole("button", { name: "Folders", exact: true }).click();
    assert((await page.getByTestId("bar-list").innerText()).includes(evil), "the Folders list");
    await page.getByRole("button", { name: "Add to Cleanup" }).click();
    await waitFor(async () => (await state(page)).staged.length === 1, "staged");
    await noMarkup("space");

    await page.locator('[data-room="cleanup"]').click();
    assert((await page.getByTestId("staged-list").innerText()).includes(evil), "the staged list");
    await noMarkup("cleanup");
  },
});
