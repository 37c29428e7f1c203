// The Full Disk Access banner by its rules, against the devhost. Tests run as
// root, so a scan that needs access is stood in for by a changed answer.
import path from "node:path";
import { assert, assertEqual, followingScans, makeHome, openBrowser, openPage, painted, run, settled, startDevhost, state, waitFor, writeFile } from "./lib.mjs";

const GUIDANCE =
  "Quorvanta needs Full Disk Access to scan protected areas such as Mail, Messages, Safari, and some Library folders. Open System Settings → Privacy & Security → Full Disk Access, enable Quorvanta, then re-scan.";
const FALLBACK = "Grant Full Disk Access so Quorvanta can scan Library, Mail, and other protected folders.";

const answer = (value) => (route) =>
  route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) });
const failure = (text) => (route) =>
  route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(text) });

async function banner(page) {
  const b = page.getByTestId("fda-banner");
  if ((await b.count()) === 0) return null;
  return (await page.getByTestId("fda-banner-text").textContent()).trim();
}

/** The banner once the page has drawn the state it holds now. */
async function settle(page) {
  await painted(page);
  return banner(page);
}

run({
  async "access missing: shown at once and while a scan runs; Open Settings opens the pane"() {
    const { home } = makeHome({ mail: false });
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    await waitFor(async () => (await state(page)).fda, "the check");
    assertEqual(await banner(page), GUIDANCE, "banner without a scan result");
    const heading = await page.getByTestId("fda-banner").locator(".font-semibold").first().textContent();
    assertEqual(heading, "Full Disk Access recommended", "heading");

    await page.getByRole("button", { name: "Open Settings" }).click();
    await waitFor(() => host.commands().includes("open_fda_settings"), "open_fda_settings called");
    await waitFor(() => host.openCalls().includes("Privacy_AllFiles"), "the pane handed to open");

    await page.route("**/invoke/is_scanning", answer(true));
    await openPage(page, host);
    await waitFor(async () => (await state(page)).scanning, "scanning");
    assertEqual(await settle(page), GUIDANCE, "banner while a scan runs");
  },

  async "access granted: hidden until a scan result asks for access, and hidden while scanning"() {
    const { home } = makeHome();
    writeFile(path.join(home, "Documents/a.bin"), 3000);
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await openPage(page, host);
    await waitFor(async () => (await state(page)).fda?.hasAccess === true, "the check");
    assertEqual(await settle(page), null, "hidden without a scan result");

    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().startScan());
    await waitFor(async () => (await state(page)).snapshot, "the scan result");
    assertEqual((await state(page)).snapshot.fdaNeeded, false, "the scan needs no access");
    assertEqual(await settle(page), null, "hidden after a scan that needs no access");

    const real = await host.invoke("get_snapshot");
    await page.route("**/invoke/get_snapshot", answer({ ...real, fdaNeeded: true, permissionDenied: 1234 }));
    await openPage(page, host);
    await waitFor(async () => (await state(page)).snapshot?.fdaNeeded, "the changed result");
    assertEqual(await settle(page), `${GUIDANCE} 1,234 paths were skipped.`, "shown with the skipped paths");

    await page.route("**/invoke/is_scanning", answer(true));
    await openPage(page, host);
    await waitFor(async () => (await state(page)).scanning, "scanning");
    assertEqual(await settle(page), null, "hidden while a scan runs");
  },

  async "no check result: the start stops there, scans are still followed, the fallback text shows"() {
    const { home } = makeHome();
    const docs = path.join(home, "Documents");
    writeFile(path.join(docs, "a.bin"), 3000);
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    let checks = 0;
    await page.route("**/invoke/check_fda", (route) => {
      checks++;
      return failure("probe broke")(route);
    });
    await openPage(page, host);
    await waitFor(() => checks === 1, "the check asked");
    assertEqual(await settle(page), null, "hidden without a result or a check");
    await waitFor(() => host.commands().length > 0, "the Overview's own load");
    // The events are subscribed to once the start has stopped.
    await followingScans(page);
    await settled(page, host);
    assertEqual(host.commands(), ["get_snapshot"], "nothing loaded after the failed step but the Overview's own result");
    const s = await state(page);
    assertEqual([s.fda, s.snapshot, s.staged, s.scanning], [null, null, [], false], "initial values kept");

    await host.invoke("start_scan", { path: docs });
    await waitFor(async () => (await state(page)).snapshot?.root === docs, "the scan result through the events");
    await waitFor(() => checks === 2, "Full Disk Access checked again");
    assertEqual(await settle(page), FALLBACK, "fallback text");
  },
});
