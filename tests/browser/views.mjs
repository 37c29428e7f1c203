// Shared pieces of the view tests: the fixture home whose figures are known,
// and a page that has scanned it.
import path from "node:path";
import { followingScans, makeHome, openBrowser, openPage, startDevhost, state, waitFor, writeFile } from "./lib.mjs";

/**
 * Library/Mail, 3,000,000 bytes of caches in Library/Caches, 1,000,000 in
 * ~/.cache/app/Caches (a Caches folder inside a caches folder: counted twice
 * in the overview, once in the category's list), a 1,000,000-byte installer
 * in Downloads and a document.
 */
export function fixtureHome() {
  const { root, home } = makeHome();
  writeFile(path.join(home, "Library/Caches/com.example/blob"), 3_000_000);
  writeFile(path.join(home, ".cache/app/Caches/blob"), 1_000_000);
  writeFile(path.join(home, "Downloads/setup.dmg"), 1_000_000);
  writeFile(path.join(home, "Documents/x.pdf"), 20_000);
  return { root, home };
}

/** The devhost on `home` and a page on it that waits for the start sequence. */
export async function openOn(home, { colorScheme } = {}) {
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser({ colorScheme });
  await openPage(page, host);
  await followingScans(page);
  return { host, page, errors };
}

/** Waits until the scan of `root` is the page's result. */
export function scanned(page, root) {
  return waitFor(async () => {
    const s = await state(page);
    return !s.scanning && s.snapshot?.root === root && s;
  }, `the result for ${root}`);
}

/** Scans the home folder from the Overview's "Scan Home" and waits for the overview screen. */
export async function scanHome(page, host) {
  await page.getByRole("button", { name: "Scan Home", exact: true }).click();
  await scanned(page, host.home);
  await page.getByTestId("overview").waitFor();
}

export const text = (page, testId) => page.getByTestId(testId).innerText();

/** Answers one command in the page with a value, or with an error text, instead of the native side. */
export function answerCommand(page, command, { value, error }) {
  return page.route(`**/invoke/${command}`, (route) =>
    route.fulfill({
      status: error === undefined ? 200 : 400,
      contentType: "application/json",
      body: JSON.stringify(error === undefined ? value : error),
    }),
  );
}
