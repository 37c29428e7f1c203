// The frame against the devhost: the start sequence, the sidebar and the
// theme button.
import path from "node:path";
import {
  assert,
  assertEqual,
  followingScans,
  makeHome,
  openBrowser,
  openPage,
  painted,
  run,
  settled,
  startDevhost,
  state,
  waitFor,
  writeFile,
} from "./lib.mjs";

const ENTRIES = ["Overview", "Space", "Cleanup", "Duplicates", "Applications", "Monitor", "Activity", "Find", "Compress"];

const shownRoom = (page) => page.locator("[data-room-shown]").getAttribute("data-room-shown");

async function bodyColour(page) {
  return page.evaluate(() => getComputedStyle(document.body).backgroundColor);
}

/**
 * Switches the platform's colour scheme and waits until the page has had the
 * change: a query list made after the page's own hears of it after the page's
 * does, and the page has drawn what it made of it.
 */
async function platformScheme(page, colorScheme) {
  const before = await page.evaluate(() => {
    if (window.__schemeChanges === undefined) {
      window.__schemeChanges = 0;
      matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => window.__schemeChanges++);
    }
    return window.__schemeChanges;
  });
  await page.emulateMedia({ colorScheme });
  await page.waitForFunction((n) => window.__schemeChanges > n, before);
  await painted(page);
}

async function rootTheme(page) {
  return page.evaluate(() => ({
    dark: document.documentElement.classList.contains("dark"),
    theme: document.documentElement.dataset.theme,
  }));
}

run({
  async "start sequence in order, then the scan events are followed"() {
    const { home } = makeHome();
    writeFile(path.join(home, "Documents/a.bin"), 5000);
    const host = await startDevhost(home);
    const { page, errors } = await openBrowser();
    await openPage(page, host);
    // The scan events are subscribed to once the start sequence has ended.
    await followingScans(page);
    await settled(page, host);
    // The hub's sequence, and the Overview's own load of the result when it is shown.
    const cmds = host.commands();
    assertEqual(cmds.filter((c) => c !== "get_snapshot"), ["check_fda", "get_staged", "is_scanning"], "calls at start");
    assertEqual(cmds.filter((c) => c === "get_snapshot").length, 2, "the hub's load and the Overview's");
    assert(cmds.slice(cmds.indexOf("check_fda"), cmds.indexOf("get_staged")).includes("get_snapshot"), "the hub's in order");
    assertEqual(host.calls()[0].args, {}, "arguments of check_fda");
    const s = await state(page);
    assertEqual(
      [s.room, s.snapshot, s.scanning, s.progress, s.staged, s.selected, s.spacePath],
      ["overview", null, false, null, [], null, null],
      "state after the start",
    );
    assertEqual(s.fda.hasAccess, true, "fda loaded");

    // A scan that the page did not start still reaches it through the events.
    const docs = path.join(home, "Documents");
    await host.invoke("start_scan", { path: docs });
    const done = await waitFor(async () => {
      const st = await state(page);
      return st.snapshot && st.snapshot.root === docs && st;
    }, "the scan result");
    assertEqual([done.scanning, done.progress, done.spacePath], [false, null, docs], "after scan-complete");
    await waitFor(() => host.commands().slice(5).includes("check_fda"), "Full Disk Access checked again");
    assertEqual(errors, [], "page errors");
  },

  async "sidebar: ten entries, the current one highlighted, each showing its view"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    const sidebar = page.getByTestId("sidebar");
    assertEqual((await sidebar.locator("div").first().textContent()).trim(), "Quorvanta", "product name");
    const labels = await sidebar.locator("nav button").allTextContents();
    assertEqual(labels, ENTRIES, "view entries");
    const below = await sidebar.locator("button").allTextContents();
    assertEqual(below.slice(9), ["System", "Settings"], "theme button and Settings below the list");
    assert((await sidebar.getByRole("separator").count()) === 1, "one separator");

    for (const label of [...ENTRIES, "Settings"]) {
      const entry = sidebar.getByRole("button", { name: label, exact: true });
      await entry.click();
      await waitFor(async () => (await shownRoom(page)) === label.toLowerCase(), `view ${label}`);
      assertEqual(await entry.getAttribute("aria-current"), "page", `${label} is current`);
      assertEqual(await entry.getAttribute("title"), label, `${label} title`);
      assertEqual(await entry.locator("svg").getAttribute("stroke-width"), "2.25", `${label} icon weight`);
      assertEqual(await sidebar.locator('[aria-current="page"]').count(), 1, "one current entry");
    }
    const other = sidebar.getByRole("button", { name: "Overview", exact: true });
    assertEqual(await other.locator("svg").getAttribute("stroke-width"), "1.75", "other icon weight");

    // Any other room value shows the Overview.
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().setRoom("nowhere"));
    await waitFor(async () => (await shownRoom(page)) === "overview", "unknown room");
    assertEqual(await other.getAttribute("aria-current"), "page", "Overview current for an unknown room");
  },

  async "cleanup entry: count badge and staged total"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    const cleanup = page.getByTestId("sidebar").getByRole("button", { name: /^Cleanup/ });
    assertEqual(await page.getByTestId("staged-badge").count(), 0, "no badge with nothing staged");
    assertEqual(await cleanup.getAttribute("title"), "Cleanup", "title with nothing staged");

    for (const n of [1, 2, 3]) writeFile(path.join(home, `Downloads/f${n}.bin`), 5000);
    let staged;
    for (const n of [1, 2, 3]) staged = await host.invoke("stage_path", { path: path.join(home, `Downloads/f${n}.bin`) });
    const total = staged.reduce((a, s) => a + s.sizeOnDisk, 0);
    assert(total >= 15000 && total < 100000, `staged total in range (${total})`);
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().refreshStaged());
    const badge = page.getByTestId("staged-badge");
    await waitFor(async () => (await badge.count()) === 1, "badge");
    assertEqual(await badge.textContent(), "3", "badge count");
    assertEqual(await cleanup.getAttribute("title"), `${(total / 1000).toFixed(1)} KB staged`, "title with the total");
    const chip = await badge.evaluate((b) => getComputedStyle(b).backgroundColor);
    await cleanup.click();
    const accent = await badge.evaluate((b) => getComputedStyle(b).backgroundColor);
    assertEqual(accent, "rgb(10, 132, 255)", "accent badge when Cleanup is current");
    assert(chip !== accent, "chip badge otherwise");

    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().unstageAll());
    await waitFor(async () => (await badge.count()) === 0, "badge gone after unstaging all");
  },

  async "confirmation question: OK only when pressed, the text unchanged"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    const question = "Move 1.0 GB (3 items) to Trash?\n\nItems stay recoverable in Finder Trash.";
    for (const [press, expected] of [["accept", true], ["dismiss", false]]) {
      const asked = [];
      const handler = (d) => {
        asked.push([d.type(), d.message()]);
        return d[press]();
      };
      page.once("dialog", handler);
      const ok = await page.evaluate((q) => window.__QUORVANTA_TEST__.confirm(q), question);
      assertEqual(ok, expected, `answer after ${press}`);
      assertEqual(asked, [["confirm", question]], "one question with its text");
    }
  },

  async "theme: follows the platform in system mode, cycles and stores each step"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser({ colorScheme: "dark" });
    await openPage(page, host);
    const button = page.getByTestId("theme-button");
    assertEqual(await rootTheme(page), { dark: true, theme: "dark" }, "dark preference with nothing stored");
    assertEqual(await bodyColour(page), "rgb(0, 0, 0)", "dark page background");
    assertEqual(await button.getAttribute("title"), "Theme: System (click to cycle)", "button title");
    await page.emulateMedia({ colorScheme: "light" });
    await waitFor(async () => !(await rootTheme(page)).dark, "switch to light with the platform");
    assertEqual(await bodyColour(page), "rgb(238, 242, 246)", "light page background");

    const stored = () => page.evaluate(() => localStorage.getItem("quorvanta-theme"));
    await button.click();
    assertEqual([await button.textContent(), await stored()], ["Light", "light"], "first click");
    await platformScheme(page, "dark");
    assertEqual(await rootTheme(page), { dark: false, theme: "light" }, "light ignores the platform");
    await button.click();
    assertEqual([await button.textContent(), await stored()], ["Dark", "dark"], "second click");
    await platformScheme(page, "light");
    assertEqual(await rootTheme(page), { dark: true, theme: "dark" }, "dark ignores the platform");
    await button.click();
    assertEqual([await button.textContent(), await stored()], ["System", "system"], "third click is back");
    assertEqual(await rootTheme(page), { dark: false, theme: "light" }, "system follows light again");

    // The choice survives a reload; a foreign value counts as system.
    await page.evaluate(() => localStorage.setItem("quorvanta-theme", "dark"));
    await openPage(page, host);
    assertEqual([await button.textContent(), (await rootTheme(page)).dark], ["Dark", true], "stored dark");
    await page.evaluate(() => localStorage.setItem("quorvanta-theme", "sepia"));
    await page.emulateMedia({ colorScheme: "dark" });
    await openPage(page, host);
    assertEqual([await button.textContent(), (await rootTheme(page)).dark], ["System", true], "foreign value");
  },
});
