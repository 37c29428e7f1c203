// The commands the page wraps are exactly the native command table's, less
// copy_path, which the page never calls: each wrapper is called in the built
// page and the command name it sends is read off the request, which never
// reaches the native side.
import { execFileSync } from "node:child_process";
import { assertEqual, HARNESS, makeHome, openBrowser, openPage, run, startDevhost } from "./lib.mjs";

run({
  async "every wrapper sends a command of the table, and every command but copy_path has one"() {
    const native = execFileSync(HARNESS, ["--list-commands"], { encoding: "utf8" }).split("\n").filter(Boolean);
    assertEqual([...native].sort(), native, "the harness lists the names sorted");

    const host = await startDevhost(makeHome().home);
    const { page } = await openBrowser();
    await openPage(page, host);
    // The page's own start-up calls must be over before the requests are counted.
    await page.waitForLoadState("networkidle");
    const sent = [];
    await page.route("**/invoke/**", (route) => {
      sent.push(decodeURIComponent(new URL(route.request().url()).pathname.replace(/^\/invoke\//, "")));
      return route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    });
    const wrappers = await page.evaluate(async () => {
      const api = window.__QUORVANTA_TEST__.commands;
      // The event subscriptions are not commands.
      const names = Object.keys(api).filter((k) => typeof api[k] === "function" && !/^on[A-Z]/.test(k));
      for (const n of names) await api[n]("x", "y", "z", false).catch(() => {});
      return names;
    });
    const wrapped = [...new Set(sent)].sort();
    assertEqual(sent.length, wrappers.length, "one command per wrapper");
    assertEqual(wrapped, native.filter((n) => n !== "copy_path"), "wrapped commands");
  },
});
