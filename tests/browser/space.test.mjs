// The Space view against the devhost: what each map draws, walking into a
// folder and back, the Largest tab and the inspector.
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, makeHome, painted, run, state, waitFor, writeFile } from "./lib.mjs";
import { openOn, scanned, text } from "./views.mjs";

const DAY = 86400;

/** Many/ with 200 files, every fourth empty; Aged/ with three files of known ages; a small Documents/. */
function spaceHome() {
  const { home } = makeHome();
  for (let i = 0; i < 200; i++) {
    const f = path.join(home, "Many", `f${String(i).padStart(3, "0")}`);
    writeFile(f, i % 4 === 0 ? 0 : 4096 * (i + 1));
  }
  const now = Date.now() / 1000;
  for (const [name, days] of [["new.txt", 0], ["old.txt", 400], ["half.txt", 180]]) {
    const f = path.join(home, "Aged", name);
    writeFile(f, 8192);
    fs.utimesSync(f, now - days * DAY, now - days * DAY);
  }
  writeFile(path.join(home, "Documents/x.pdf"), 4096);
  writeFile(path.join(home, "notes.txt"), 4096);
  return home;
}

async function openSpace() {
  const home = spaceHome();
  const { host, page, errors } = await openOn(home);
  await host.invoke("start_scan", {});
  await scanned(page, home);
  await page.locator('[data-room="space"]').click();
  await page.getByTestId("map-treemap").waitFor();
  return { home, host, page, errors };
}

const drawn = (page) => page.locator("[data-testid=map-area] [data-node]").evaluateAll((els) => els.map((e) => e.dataset.node));
const chipsPressed = (page) =>
  page.locator("[data-testid=chips] button[aria-pressed=true]").evaluateAll((els) => els.map((e) => e.textContent));
const chip = (page, label) => page.getByTestId("chips").getByRole("button", { name: label, exact: true });

run({
  async "the inspector of a root item, a double click into a folder of 200 drawing 60, and ← Up"() {
    const { home, page, errors } = await openSpace();
    assertEqual(await text(page, "space-title"), "Home", "the root's title");
    assertEqual(await page.getByRole("button", { name: "← Up" }).count(), 0, "no Up at the root");
    // The first child is selected when nothing was.
    const s = await state(page);
    assertEqual(s.selected?.name, "Many", "first child selected");
    assertEqual(await text(page, "inspector-path"), "~/Many", "the inspector's path");
    assertEqual(await text(page, "inspector-name"), "Many", "name");

    // A double click on a file does nothing but select it.
    await chip(page, "Folders").click();
    const notes = path.join(home, "notes.txt");
    await page.locator(`[data-node="${notes}"]`).dblclick();
    await waitFor(async () => (await state(page)).selected?.path === notes, "selected by the click");
    await painted(page);
    assertEqual((await state(page)).spacePath, home, "a file opens nothing");
    assertEqual(await text(page, "inspector-path"), "~/notes.txt", "the inspector of a file in the root");

    await chip(page, "Treemap").click();
    await page.locator(`[data-node="${path.join(home, "Many")}"]`).dblclick();
    await waitFor(async () => (await text(page, "space-title")) === "Many", "into Many");
    await waitFor(async () => (await drawn(page)).length === 60, "60 tiles");
    const tiles = await drawn(page);
    const expected = Array.from({ length: 200 }, (_, i) => i)
      .filter((i) => i % 4 !== 0)
      .sort((a, b) => b - a)
      .slice(0, 60)
      .map((i) => path.join(home, "Many", `f${String(i).padStart(3, "0")}`));
    assertEqual([...tiles].sort(), [...expected].sort(), "the 60 largest, no empty file");

    for (const mode of ["Folders", "Sunburst", "Flame", "Bubbles", "Age Map"]) {
      await chip(page, mode).click();
      await waitFor(async () => (await drawn(page)).length === 60, `${mode} draws 60`);
      assert((await drawn(page)).every((p) => expected.includes(p)), `${mode}: only items above 0 bytes`);
    }

    await page.getByRole("button", { name: "← Up" }).click();
    await waitFor(async () => (await text(page, "space-title")) === "Home", "back up");
    assertEqual((await state(page)).spacePath, home, "the root again");
    assertEqual(errors, [], "page errors");
  },

  async "Mind Map: 14 nodes, the first straight up; Age Map oldest first with its colours"() {
    const { home, page } = await openSpace();
    await page.locator(`[data-node="${path.join(home, "Many")}"]`).dblclick();
    await waitFor(async () => (await text(page, "space-title")) === "Many", "into Many");
    await chip(page, "Mind Map").click();
    await page.getByTestId("mind-map").waitFor();
    await waitFor(async () => (await drawn(page)).length === 14, "the folder's nodes");
    const nodes = await page
      .locator("[data-testid=mind-map] [data-node] circle")
      .evaluateAll((cs) => cs.map((c) => [Number(c.getAttribute("cx")), Number(c.getAttribute("cy"))]));
    assertEqual(nodes.length, 14, "14 nodes");
    assert(Math.abs(nodes[0][0] - 360) < 0.01 && nodes[0][1] < 260, `the first straight up: ${nodes[0]}`);
    assertEqual((await drawn(page))[0], path.join(home, "Many", "f199"), "the first is the largest");

    await page.getByRole("button", { name: "← Up" }).click();
    await page.locator(`[data-node="${path.join(home, "Aged")}"]`).dblclick();
    await waitFor(async () => (await text(page, "space-title")) === "Aged", "into Aged");
    await chip(page, "Age Map").click();
    await page.getByTestId("age-map").waitFor();
    await waitFor(async () => (await drawn(page)).length === 3, "the folder's rows");
    const rows = await page.locator("[data-testid=age-map] [data-node]").evaluateAll((rs) =>
      rs.map((r) => [r.dataset.node.split("/").pop(), r.querySelector("[data-dot]").style.background, r.innerText.split("\n")[1]]),
    );
    assertEqual(
      rows,
      [
        ["old.txt", "rgb(184, 46, 46)", "1 years ago"],
        ["half.txt", "rgb(184, 184, 46)", "6 months ago"],
        ["new.txt", "rgb(46, 184, 46)", "Today"],
      ],
      "oldest first, red to green",
    );
  },

  async "Largest shows Top Sizes, bars never under 4 %; then Map shows the folder's children as Top Sizes with no chip"() {
    const { home, page } = await openSpace();
    await page.getByRole("tab", { name: "Largest" }).click();
    await page.getByTestId("bar-list").waitFor();
    await waitFor(() => page.locator("[data-bar]").count(), "the largest items");
    assertEqual(await page.getByTestId("chips").count(), 0, "no chips on Largest");
    const bars = await page.locator("[data-bar]").evaluateAll((bs) => bs.map((b) => parseFloat(b.style.width)));
    assert(bars.length > 0 && bars[0] === 100, `the first bar full: ${bars[0]}`);
    assert(bars.every((w) => w >= 4), `no bar under 4 %: ${Math.min(...bars)}`);
    const largest = await drawn(page);
    assert(largest.includes(path.join(home, "Many", "f199")), "the largest items of the whole scan");

    await page.getByRole("tab", { name: "Map" }).click();
    await page.getByTestId("bar-list").waitFor();
    assertEqual(await chipsPressed(page), [], "no chip highlighted");
    await waitFor(async () => (await drawn(page)).length === 4, "the folder's rows");
    assertEqual([...(await drawn(page))].sort(), ["Aged", "Documents", "Many", "notes.txt"].map((n) => path.join(home, n)), "the children");
    assertEqual(await page.getByTestId("map-area").getAttribute("data-mode"), "topsizes", "as Top Sizes");
    await chip(page, "Treemap").click();
    assertEqual(await chipsPressed(page), ["Treemap"], "a chip chosen");
  },

  async "the title names the folder whose items are shown: not while the next one loads, nor after it failed"() {
    const { home, host, page } = await openSpace();
    await chip(page, "Folders").click();
    const docs = path.join(home, "Documents");
    const rootItems = await drawn(page);
    let release;
    const held = new Promise((r) => (release = r));
    let asked = false;
    await page.route("**/invoke/get_children", async (route) => {
      if (JSON.parse(route.request().postData()).path !== docs) return route.continue();
      asked = true;
      await held;
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("bridge down") });
    });
    const largest = host.commands().filter((c) => c === "get_largest").length;
    await page.locator(`[data-node="${docs}"]`).dblclick();
    await waitFor(() => asked, "Documents asked for");
    assertEqual((await state(page)).spacePath, docs, "the shown folder is Documents");
    assertEqual(await text(page, "space-title"), "Home", "the root's title while Documents loads");
    release();
    // The load goes on to the largest items once the failure is taken.
    await waitFor(() => host.commands().filter((c) => c === "get_largest").length > largest, "the load after the failure");
    assertEqual(await text(page, "space-title"), "Home", "the root's title over the root's items after the failure");
    assertEqual(await drawn(page), rootItems, "the root's items kept");

    // The next load (on a new selection) answers: now the title is Documents'.
    await page.unroute("**/invoke/get_children");
    await page.locator(`[data-node="${path.join(home, "notes.txt")}"]`).click();
    await waitFor(async () => (await text(page, "space-title")) === "Documents", "Documents once it answers");
    assertEqual(await drawn(page), [path.join(docs, "x.pdf")], "with its own items");
  },

  async "without a scan only the button to scan, which scans the home folder"() {
    const { home } = makeHome();
    const { host, page } = await openOn(home);
    await page.locator('[data-room="space"]').click();
    await page.getByRole("button", { name: "Scan Home to map space" }).click();
    await scanned(page, home);
    assertEqual(host.calls().find((c) => c.cmd === "start_scan").args, { path: null }, "home scan");
    await page.getByTestId("inspector").waitFor();
  },
});
