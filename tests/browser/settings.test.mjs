// The Settings view against the devhost.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { allAnswered, assertEqual, makeHome, openBrowser, openPage, painted, run, startDevhost, state, waitFor, writeFile } from "./lib.mjs";

const GUIDANCE =
  "Quorvanta needs Full Disk Access to scan protected areas such as Mail, Messages, Safari, and some Library folders. Open System Settings → Privacy & Security → Full Disk Access, enable Quorvanta, then re-scan.";
const here = path.dirname(fileURLToPath(import.meta.url));
const VERSION = JSON.parse(fs.readFileSync(path.join(here, "../../ui/package.json"), "utf8")).version;

async function settingsPage({ mail = true } = {}) {
  const { home } = makeHome({ mail });
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await page.click('[data-room="settings"]');
  await page.getByTestId("settings-appearance").waitFor();
  return { home, host, page, errors };
}

const fdaText = (page) =>
  page.evaluate(() => document.querySelector('[data-testid="settings-fda-text"]')?.textContent.trim() ?? null);

run({
  async "theme switch: the choice shown, stored and in force"() {
    const { page, errors } = await settingsPage();
    const checked = () =>
      page.getByRole("radiogroup", { name: "Theme" }).getByRole("radio", { checked: true }).textContent();
    assertEqual(await checked(), "System", "the stored default");
    for (const [label, mode, dark] of [["Dark", "dark", true], ["Light", "light", false], ["System", "system", false]]) {
      await page.getByRole("radio", { name: label }).click();
      assertEqual(await checked(), label, `${label} shown`);
      const seen = await page.evaluate(() => [localStorage.getItem("quorvanta-theme"), document.documentElement.classList.contains("dark")]);
      assertEqual(seen, [mode, dark], `${label} stored and in force`);
    }
    assertEqual((await page.getByTestId("version-line").textContent()).trim(), `Quorvanta ${VERSION}`, "version line");
    assertEqual(errors, [], "page errors");
  },

  async "Full Disk Access: granted and not granted; the pane opens"() {
    const granted = await settingsPage();
    await waitFor(async () => (await fdaText(granted.page)) !== null, "the check");
    assertEqual(await fdaText(granted.page), "Looks granted — Library/Mail should be readable.", "granted");

    const missing = await settingsPage({ mail: false });
    await waitFor(async () => (await fdaText(missing.page)) !== null, "the check");
    assertEqual(await fdaText(missing.page), GUIDANCE, "not granted");
    await missing.page.getByRole("button", { name: "Open System Settings…" }).click();
    await waitFor(() => missing.host.commands().includes("open_fda_settings"), "open_fda_settings called");
    await waitFor(() => missing.host.openCalls().includes("Privacy_AllFiles"), "the pane handed to open");
  },

  async "no check result: no Full Disk Access text"() {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    await page.route("**/invoke/check_fda", (r) => r.fulfill({ status: 400, contentType: "application/json", body: '"probe broke"' }));
    await openPage(page, host);
    await page.click('[data-room="settings"]');
    await page.getByTestId("settings-fda").waitFor();
    await allAnswered(page, "check_fda");
    await painted(page);
    assertEqual(await fdaText(page), null, "nothing shown");
  },

  async "scan buttons: the home folder, and a picked folder"() {
    const { home, host, page } = await settingsPage();
    writeFile(path.join(home, "Documents/a.bin"), 3000);
    await page.getByRole("button", { name: "Re-scan Home" }).click();
    await waitFor(async () => (await state(page)).snapshot?.root === home, "the home scanned");
    assertEqual(host.calls().find((c) => c.cmd === "start_scan").args, { path: null }, "a scan without a path");

    const docs = path.join(home, "Documents");
    await host.picker([docs]);
    await page.getByRole("button", { name: "Scan folder…" }).click();
    await waitFor(async () => (await state(page)).snapshot?.root === docs, "the picked folder scanned");
    assertEqual(host.calls().filter((c) => c.cmd === "start_scan").at(-1).args, { path: docs }, "the picked folder");
  },
});
