// The Find view against the devhost: the search while typing, the rows, the
// keyboard and late answers.
import fs from "node:fs";
import path from "node:path";
import {
  afterPageTimers,
  allAnswered,
  assert,
  assertEqual,
  makeHome,
  openBrowser,
  openPage,
  painted,
  run,
  scanFromPage,
  settled,
  startDevhost,
  state,
  WAIT_CAP,
  waitFor,
  writeFile,
} from "./lib.mjs";

const MARKUP = "<img src=x onerror=window.__qvInjected=1>.txt";

function fixture() {
  const { home } = makeHome();
  writeFile(path.join(home, "Documents/x.pdf"), 3000);
  writeFile(path.join(home, "Documents/report.pdf"), 9000);
  writeFile(path.join(home, "Notes/plan"), 500);
  fs.mkdirSync(path.join(home, "Planets"), { recursive: true });
  writeFile(path.join(home, "Planets/mars.png"), 800);
  writeFile(path.join(home, "Budget/budget.xlsx"), 4000);
  writeFile(path.join(home, "Budget/bud.txt"), 9000);
  writeFile(path.join(home, "Odd", MARKUP), 100);
  return home;
}

/** A page on the Find view after a scan of the home folder. */
async function findView(home) {
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await waitFor(() => host.commands().includes("is_scanning"), "the start sequence");
  await scanFromPage(page, host);
  await page.click('[data-room="find"]');
  await page.getByPlaceholder("Search files and folders").waitFor();
  await waitFor(() => host.commands().includes("find_index_count"), "the index size asked");
  return { host, page, errors };
}

const searches = (host) => host.calls().filter((c) => c.cmd === "find_files");
const rows = (page) =>
  page.getByTestId("find-row").evaluateAll((els) =>
    els.map((e) => ({
      name: e.querySelector('[data-testid="find-name"]').textContent,
      path: e.querySelector('[data-testid="find-path"]').textContent,
      tag: e.querySelector('[data-testid="find-tag"]')?.textContent ?? null,
      on: e.getAttribute("aria-selected") === "true",
    })),
  );
/** Every search the page sent has had its answer read, and the page has drawn it. */
async function searchesAnswered(page) {
  await allAnswered(page, "find_files");
  await painted(page);
}
const shown = async (page, names) =>
  waitFor(async () => JSON.stringify((await rows(page)).map((r) => r.name)) === JSON.stringify(names), `rows ${names}`);

await run({
  async "typing sends one search 16 ms after the last key, as typed; clearing empties without a call"() {
    const home = fixture();
    const { host, page, errors } = await findView(home);
    const box = page.getByPlaceholder("Search files and folders");
    assert(await box.evaluate((e) => e === document.activeElement), "the box is focused when shown");
    await page.getByTestId("find-across").waitFor();
    const across = await page.getByTestId("find-across").textContent();
    assert(/^Across \d+ items$/.test(across) && across !== "Across 0 items", `across: ${across}`);

    // Every prefix of the word as one input event after the other within one
    // task: keys faster than the debounce, however loaded the machine is.
    await box.evaluate((el, word) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      for (let i = 1; i <= word.length; i++) {
        setValue.call(el, word.slice(0, i));
        el.dispatchEvent(new Event("input", { bubbles: true }));
      }
    }, "ext:pdf");
    await shown(page, ["report.pdf", "x.pdf"]);
    assertEqual(searches(host).map((c) => c.args), [{ query: "ext:pdf", limit: 500, kind: null }], "one search, as typed");
    const gap = await page.evaluate(() => {
      const changes = performance.getEntriesByName("qv-find-change");
      const call = performance.getEntriesByName("qv-find-call").at(-1);
      return call.startTime - changes.at(-1).startTime;
    });
    assert(gap >= 15, `the search waited for 16 ms after the last key (${gap} ms)`);
    assert(/^2 results · \d+ ms$/.test(await page.getByTestId("find-stats").textContent()), "the figures in the box");

    const x = (await rows(page)).find((r) => r.name === "x.pdf");
    assertEqual([x.path, x.tag], ["~ › Documents › x.pdf", "PDF"], "the display path and tag");

    // A kind chip sends its word.
    await page.getByRole("button", { name: "Documents", exact: true }).click();
    await waitFor(() => searches(host).length === 2, "the search of the chip");
    assertEqual(searches(host)[1].args, { query: "ext:pdf", limit: 500, kind: "documents" }, "the kind word");
    await page.getByRole("button", { name: "All", exact: true }).click();
    await waitFor(() => searches(host).length === 3, "back to All");
    assertEqual(searches(host)[2].args.kind, null, "All sends no kind");

    await box.fill("");
    await waitFor(async () => (await rows(page)).length === 0, "results emptied");
    // Well past the 16 ms a search waits for the last key.
    await afterPageTimers(page, 100);
    await settled(page, host);
    assertEqual(searches(host).length, 3, "no call for an empty box");
    assertEqual(await page.getByTestId("find-stats").count(), 0, "no figures for a blank query");
    assertEqual(await page.getByText("No matches in the scan index.").count(), 0, "no 'no matches' for a blank query");

    await box.fill("zzzz-nothing");
    await page.getByText("No matches in the scan index.").waitFor();
    assertEqual(errors, [], "page errors");
  },

  async "tags: DIR for a folder, none without a dot; names from the disk shown as text"() {
    const home = fixture();
    const { page } = await findView(home);
    const box = page.getByPlaceholder("Search files and folders");
    await box.fill("plan");
    await shown(page, ["plan", "Planets"]);
    assertEqual(
      (await rows(page)).map((r) => [r.path, r.tag]),
      [["~ › Notes › plan", null], ["~ › Planets", "DIR"]],
      "paths and tags",
    );
    await box.fill("onerror");
    await shown(page, [MARKUP]);
    assertEqual(await page.getByTestId("find-results").locator("img").count(), 0, "no element made from a name");
    assertEqual(await page.evaluate(() => window.__qvInjected), undefined, "nothing run");
  },

  async "keyboard: arrows within the list, Enter, Escape, the reveal and Quick Look keys never reload"() {
    const home = fixture();
    const { host, page } = await findView(home);
    const box = page.getByPlaceholder("Search files and folders");
    // Records, after the view had its turn, whether the engine's own handling was kept off.
    await page.evaluate(() => {
      window.__qvKeys = [];
      window.addEventListener("keydown", (e) => window.__qvKeys.push([e.key, e.defaultPrevented]));
    });
    const prevented = () => page.evaluate(() => window.__qvKeys.splice(0));

    // Enter with no results does nothing.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+r");
    await settled(page, host);
    assertEqual(host.commands().filter((c) => ["open_path", "reveal_in_finder"].includes(c)), [], "no hit, no action");
    assertEqual(await prevented(), [["Enter", true], ["Control", false], ["r", true]], "taken from the engine even without a hit");

    await box.fill("bud");
    await shown(page, ["bud.txt", "budget.xlsx", "Budget"]);
    const cursor = async () => (await rows(page)).findIndex((r) => r.on);
    assertEqual(await cursor(), 0, "the cursor on the first result");
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowDown");
    assertEqual(await cursor(), 2, "Down on the last result stays");
    await page.keyboard.press("ArrowUp");
    assertEqual(await cursor(), 1, "Up moves one up");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowUp");
    assertEqual(await cursor(), 0, "never below 0");
    await page.keyboard.press("ArrowDown");

    const budget = path.join(home, "Budget/budget.xlsx");
    // Each call goes in a request of its own, so each key waits for the one before to arrive.
    const actions = () => host.commands().filter((c) => /open_path|reveal_in_finder|quick_look/.test(c)).length;
    for (const [i, key] of ["Enter", "Control+r", "Meta+r", "Control+y"].entries()) {
      await page.keyboard.press(key);
      await waitFor(() => actions() === i + 1, `the action of ${key}`);
    }
    assertEqual(
      host.calls().filter((c) => /open_path|reveal_in_finder|quick_look/.test(c.cmd)),
      [
        { cmd: "open_path", args: { path: budget } },
        { cmd: "reveal_in_finder", args: { path: budget } },
        { cmd: "reveal_in_finder", args: { path: budget } },
        { cmd: "quick_look", args: { path: budget } },
      ],
      "each on the hit under the cursor",
    );

    // The row buttons act without moving the cursor; a click on a row moves it.
    const third = page.getByTestId("find-row").nth(2);
    await third.hover();
    await third.getByRole("button", { name: "Stage for cleanup" }).click();
    await waitFor(async () => (await state(page)).staged.length === 1, "staged");
    assertEqual(host.calls().find((c) => c.cmd === "stage_path").args, { path: path.join(home, "Budget"), source: "find" }, "staged from Find");
    assertEqual(await cursor(), 1, "the cursor stays");
    await third.click({ position: { x: 30, y: 12 } }); // on the name, not on a button
    assertEqual(await cursor(), 2, "a click moves the cursor");

    // Focus elsewhere in the view, then Escape: the query and the results go, the box has the focus.
    await page.getByRole("button", { name: "Images", exact: true }).focus();
    await page.keyboard.press("Escape");
    assertEqual(await box.inputValue(), "", "query emptied");
    assertEqual((await rows(page)).length, 0, "results emptied");
    assert(await box.evaluate((e) => e === document.activeElement), "the box has the focus");
    await prevented();
    await page.keyboard.press("Control+Shift+R");
    await page.keyboard.press("Meta+r");
    await page.getByRole("button", { name: "Overview", exact: true }).focus(); // the sidebar, outside the view
    await page.keyboard.press("Control+r");
    await page.keyboard.press("Enter");
    const keys = (await prevented()).filter(([k]) => !["Control", "Shift", "Meta"].includes(k));
    assertEqual(keys, [["R", true], ["r", true], ["r", true], ["Enter", false]], "the reload keys never reach the engine; the sidebar keeps its Enter");
    assertEqual((await state(page)).room, "overview", "Enter on the sidebar entry did its own job");
  },

  async "an answer that arrives after a newer search was sent is ignored"() {
    const home = fixture();
    const { host, page, errors } = await findView(home);
    let release;
    const held = new Promise((r) => (release = r));
    let lateAnswered = false;
    // Hold back the answer to "bud" until the answer to "budget" is shown.
    await page.route("**/invoke/find_files", async (route) => {
      const { query } = JSON.parse(route.request().postData());
      if (query !== "bud") return route.continue();
      const res = await route.fetch({ timeout: WAIT_CAP });
      await held;
      await route.fulfill({ response: res });
      lateAnswered = true;
    });
    const box = page.getByPlaceholder("Search files and folders");
    await box.fill("bud");
    await waitFor(() => searches(host).some((c) => c.args.query === "bud"), "the first search sent");
    await box.fill("budget");
    await shown(page, ["Budget", "budget.xlsx"]);
    release();
    await waitFor(() => lateAnswered, "the late answer delivered");
    await searchesAnswered(page);
    assertEqual((await rows(page)).map((r) => r.name), ["Budget", "budget.xlsx"], "the newer results stay");

    // The same once the box was cleared: a late answer does not bring results back.
    let release2;
    const held2 = new Promise((r) => (release2 = r));
    lateAnswered = false;
    await page.unroute("**/invoke/find_files");
    await page.route("**/invoke/find_files", async (route) => {
      const res = await route.fetch({ timeout: WAIT_CAP });
      await held2;
      await route.fulfill({ response: res });
      lateAnswered = true;
    });
    await box.fill("bud");
    await waitFor(() => searches(host).filter((c) => c.args.query === "bud").length === 2, "sent again");
    await page.keyboard.press("Escape");
    release2();
    await waitFor(() => lateAnswered, "the late answer delivered");
    await searchesAnswered(page);
    assertEqual((await rows(page)).length, 0, "nothing brought back after Escape");
    assertEqual(errors, [], "page errors");
  },

  async "nothing is claimed while an answer is pending; a failed search does not pass old hits off as its own"() {
    const home = fixture();
    const { page, errors } = await findView(home);
    const box = page.getByPlaceholder("Search files and folders");
    const noMatches = page.getByText("No matches in the scan index.");
    let release;
    const held = new Promise((r) => (release = r));
    let pending = false;
    await page.route("**/invoke/find_files", async (route) => {
      const { query } = JSON.parse(route.request().postData());
      if (query === "budgetx") return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("bridge down") });
      if (query !== "zzz") return route.continue();
      const res = await route.fetch();
      pending = true;
      await held;
      await route.fulfill({ response: res });
    });

    // The first search, held back: neither figures nor "No matches" yet.
    await box.fill("zzz");
    await waitFor(() => pending, "the search under way");
    assertEqual([await page.getByTestId("find-stats").count(), await noMatches.count()], [0, 0], "nothing claimed while pending");
    release();
    await noMatches.waitFor();
    assert(/^0 results · \d+ ms$/.test(await page.getByTestId("find-stats").textContent()), "the figures once answered");

    // Hits for "budget", then a search for "budgetx" that fails: the hits stay,
    // said to be those of "budget", and the box shows no figures for "budgetx".
    await box.fill("budget");
    await shown(page, ["Budget", "budget.xlsx"]);
    await box.fill("budgetx");
    await page.getByTestId("find-listed-for").waitFor();
    assertEqual(await page.getByTestId("find-listed-for").textContent(), " for “budget”", "what the hits answer");
    assertEqual((await rows(page)).map((r) => r.name), ["Budget", "budget.xlsx"], "the earlier hits stay");
    assertEqual([await page.getByTestId("find-stats").count(), await noMatches.count()], [0, 0], "no figures for the failed query");

    // The next answer for the box's query takes over.
    await box.fill("budget");
    await waitFor(async () => (await page.getByTestId("find-listed-for").count()) === 0, "the note gone");
    await page.getByTestId("find-stats").waitFor();
    assertEqual(errors, [], "page errors");
  },

  async "without a scan result only the hint shows"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    await page.click('[data-room="find"]');
    await page.getByText("Scan first to build the in-memory find index.").waitFor();
    assertEqual(await page.getByPlaceholder("Search files and folders").count(), 0, "no search box");
    await painted(page);
    await settled(page, host);
    assert(!host.commands().includes("find_index_count"), "nothing asked");
  },
});
