// The Applications view against the devhost: fixture bundles, the uninstall
// with its question, leftovers, software updates and login items.
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, makeHome, openBrowser, openPage, run, settled, startDevhost, state, waitFor, writeFile } from "./lib.mjs";

const MARKUP = "<img src=x onerror=window.__qvInjected=1>";

function plist(id, version) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>${id}</string>
  <key>CFBundleShortVersionString</key><string>${version}</string>
</dict></plist>
`;
}

function bundle(apps, name, bytes, id, version) {
  const dir = path.join(apps, `${name}.app`);
  writeFile(path.join(dir, "Contents/MacOS", name), bytes);
  if (id) fs.writeFileSync(path.join(dir, "Contents/Info.plist"), plist(id, version));
  return dir;
}

function fixture() {
  const { root, home } = makeHome();
  const apps = path.join(home, "Applications");
  const big = bundle(apps, "Big", 300_000, "com.example.big", "9.0");
  const notes = bundle(apps, "Notes", 40_000, "com.example.notes", "2.1");
  const tiny = bundle(apps, "Tiny", 1000);
  writeFile(path.join(home, "Library/Caches/com.example.notes/cache.db"), 120_000);
  const system = path.join(root, "SystemLaunchAgents");
  fs.mkdirSync(system, { recursive: true });
  writeFile(path.join(home, "Library/LaunchAgents/com.example.agent.plist"), 10);
  writeFile(path.join(home, "Library/LaunchAgents", `${MARKUP}.plist`), 10);
  writeFile(path.join(system, "org.example.sys.plist"), 10);
  return { root, home, apps, big, notes, tiny, system };
}

async function appsView(f, env = {}) {
  const host = await startDevhost(f.home, { args: ["--applications", f.apps, "--system-launch-agents", f.system], env });
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await page.click('[data-room="applications"]');
  await page.getByRole("tablist").waitFor();
  return { host, page, errors };
}

const names = (page) => page.getByTestId("app-name").allTextContents();
const panelName = (page) => page.getByTestId("panel-name").textContent();
const count = (host, cmd) => host.commands().filter((c) => c === cmd).length;

await run({
  async "apps by size; the uninstall asks first, Cancel calls nothing, OK moves the app away and selects the first"() {
    const f = fixture();
    const { host, page, errors } = await appsView(f);
    await page.getByTestId("app-row").nth(2).waitFor();
    assertEqual(await names(page), ["Big", "Notes", "Tiny"], "largest first");
    assertEqual(await panelName(page), "Big", "the first app selected");
    assert((await page.getByTestId("app-row").first().textContent()).startsWith("BI"), "initials badge");
    assert((await page.getByTestId("apps-panel").textContent()).includes("Version 9.0"), "version");

    await page.getByPlaceholder("Search apps").fill("NO");
    assertEqual(await names(page), ["Notes"], "filtered, case ignored");
    await page.getByTestId("app-row").first().click();
    await page.getByPlaceholder("Search apps").fill("");
    assertEqual(await panelName(page), "Notes", "Notes selected");
    const panel = await page.getByTestId("apps-panel").textContent();
    for (const t of ["Version 2.1", "of it lives outside the app bundle", "App bundle", "Containers", "Preferences", "Other"])
      assert(panel.includes(t), `panel shows ${t}`);

    const asked = [];
    let answer = false;
    page.on("dialog", (d) => {
      asked.push([d.type(), d.message()]);
      return answer ? d.accept() : d.dismiss();
    });
    const question = "Uninstall Notes completely?\n\nThis moves the app and its leftovers to Trash (recoverable).";
    await page.getByRole("button", { name: "Uninstall completely" }).click();
    await waitFor(() => asked.length === 1, "the question");
    await settled(page, host);
    assertEqual(asked[0], ["confirm", question], "the question's text");
    assertEqual(count(host, "uninstall_app"), 0, "Cancel calls nothing");
    assert(fs.existsSync(f.notes), "the bundle stays");

    answer = true;
    const lists = count(host, "list_apps");
    await page.getByRole("button", { name: "Uninstall completely" }).click();
    await waitFor(() => count(host, "list_apps") > lists, "the list reloaded");
    assertEqual(host.calls().find((c) => c.cmd === "uninstall_app").args, { path: f.notes }, "the bundle path");
    await waitFor(async () => JSON.stringify(await names(page)) === '["Big","Tiny"]', "Notes left the list");
    assertEqual(await panelName(page), "Big", "the vanished selection replaced by the first");
    // The message speaks of Notes, so it left with Notes: Big's panel does not show it.
    assertEqual(await page.getByTestId("apps-message").count(), 0, "no message about Notes in Big's panel");
    assert(!fs.existsSync(f.notes) && !fs.existsSync(path.join(f.home, "Library/Caches/com.example.notes")), "moved to the Trash");
    assertEqual(asked.length, 2, "asked once per uninstall");
    assertEqual(errors, [], "page errors");
  },

  async "an uninstall's message shows in the panel of the app it speaks of, and only there"() {
    const f = fixture();
    const { host, page } = await appsView(f);
    await page.getByTestId("app-row").nth(2).waitFor();
    page.on("dialog", (d) => d.accept());
    // An uninstall that leaves the app in the list (its bundle could not be moved).
    await page.route("**/invoke/uninstall_app", (route) =>
      route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({
          appName: "Big",
          removed: ["/a", "/b"],
          failed: [{ path: f.big, error: "Operation not permitted (os error 1)" }],
          bytesHint: 1_500_000,
        }),
      }),
    );
    const lists = count(host, "list_apps");
    await page.getByRole("button", { name: "Uninstall completely" }).click();
    await waitFor(() => count(host, "list_apps") > lists, "the list reloaded");
    await page.getByTestId("apps-message").waitFor();
    assertEqual(await panelName(page), "Big", "Big still selected");
    assertEqual(
      await page.getByTestId("apps-message").textContent(),
      "Moved 2 item(s) for Big to Trash (1.5 MB).\n1 path(s) failed (permission or in use).",
      "the message in Big's panel",
    );
    await page.getByRole("tab", { name: "Updates" }).click();
    await page.getByTestId("updates-message").waitFor();
    assertEqual(await page.getByTestId("apps-message").count(), 0, "not under the update check");
  },

  async "leftovers: a failure shows its text; staging switches to Cleanup with the set refreshed"() {
    const f = fixture();
    const { host, page } = await appsView(f);
    await page.getByTestId("app-row").nth(2).waitFor();
    await page.getByTestId("app-row").filter({ hasText: "Tiny" }).click();
    await page.getByRole("button", { name: "Clear caches / stage leftovers" }).click();
    await page.getByTestId("apps-message").waitFor();
    assertEqual(await page.getByTestId("apps-message").textContent(), "No leftover caches found for Tiny", "the error text unchanged");

    await page.getByTestId("app-row").filter({ hasText: "Notes" }).click();
    assertEqual(await page.getByTestId("apps-message").count(), 0, "a click clears the message");
    await page.getByRole("button", { name: "Clear caches / stage leftovers" }).click();
    await waitFor(async () => (await state(page)).room === "cleanup", "switched to Cleanup");
    const cmds = host.commands();
    const at = cmds.lastIndexOf("stage_app_leftovers");
    assertEqual(cmds.slice(at, at + 2), ["stage_app_leftovers", "remeasure_staged"], "staged, then the set refreshed");
    const s = await state(page);
    assert(s.staged.some((i) => i.path === path.join(f.home, "Library/Caches/com.example.notes") && i.source === "apps"), "the cache staged");
  },

  async "updates: a label without a version shows its detail; size and recommended both shown; texts as text"() {
    const f = fixture();
    const out = path.join(f.root, "softwareupdate.out");
    fs.writeFileSync(
      out,
      [
        "Software Update Tool",
        "",
        "Finding available software",
        "Software Update found the following new or updated software:",
        `* Label: Command Line Tools ${MARKUP}-beta`,
        "\tTitle: Command Line Tools, Version: 15.3, Size: 700000KiB, Recommended: YES,",
        "* Label: macOS Sonoma 14.4-23E214",
        "\tSize: 1.2GiB",
        "\tRecommended: YES",
        "",
      ].join("\n"),
    );
    const { host, page, errors } = await appsView(f, { QV_SOFTWAREUPDATE_STDOUT: out });
    await page.getByRole("tab", { name: "Updates" }).click();
    await page.getByTestId("update-card").nth(1).waitFor();
    assertEqual(await page.getByTestId("updates-message").textContent(), "Found 2 updates.", "the tool's message");
    assertEqual(
      await page.getByTestId("update-card").evaluateAll((els) => els.map((e) => [e.firstChild.textContent, e.lastChild.textContent])),
      [
        ["Command Line Tools", `Command Line Tools ${MARKUP}-beta`],
        ["macOS Sonoma 14.4", "Version 23E214 · 1.2GiB · Recommended"],
      ],
      "the cards",
    );
    assertEqual(await page.getByTestId("updates-tab").locator("img").count(), 0, "no element made from the tool's text");
    assertEqual(await page.evaluate(() => window.__qvInjected), undefined, "nothing run");
    const panel = await page.getByTestId("apps-panel").textContent();
    assert(panel.includes("Software Update") && panel.includes("2pending updates"), `panel: ${panel}`);

    await page.getByRole("button", { name: "Check again" }).click();
    await waitFor(() => count(host, "list_software_updates") === 2, "checked again");
    await page.getByRole("button", { name: "Open Software Update settings" }).click();
    await waitFor(() => host.commands().includes("open_software_update_settings"), "the settings pane");
    assertEqual(errors, [], "page errors");
  },

  async "updates: the box and the figure that say the Mac reports none only after a check that ran"() {
    const f = fixture();
    // No softwareupdate on the search path, then one that runs and lists nothing.
    const nowhere = path.join(f.root, "no-tools");
    fs.mkdirSync(nowhere);
    for (const [env, message, box, figure] of [
      [{ PATH: nowhere }, "Could not run Software Update.", 0, "—"],
      [{}, "No updates listed. Try again, or open System Settings → General → Software Update.", 1, "0"],
    ]) {
      const { page } = await appsView(f, env);
      await page.getByRole("tab", { name: "Updates" }).click();
      await page.getByTestId("updates-message").waitFor();
      assertEqual(await page.getByTestId("updates-message").textContent(), message, "the tool's message");
      assertEqual(await page.getByTestId("no-updates").count(), box, `the box after "${message}"`);
      const panel = await page.getByTestId("apps-panel").textContent();
      assert(panel.includes(`${figure}pending updates`), `panel after "${message}": ${panel}`);
    }
  },

  async "login items: all three sources with their line and state; names as text"() {
    const f = fixture();
    const btm = path.join(f.root, "btm.txt");
    fs.writeFileSync(
      btm,
      [
        "#1:",
        "  Name: Sync Helper",
        "  Type: legacy agent",
        "  Disposition: [disabled, allowed, visible, notified]",
        "  URL: (null)",
        "#2:",
        "  Name: Updater",
        "  Type: app (com.example.updater)",
        "  Disposition: [enabled, allowed, visible, notified]",
        "  URL: file:///Applications/Updater.app/",
        "",
      ].join("\n"),
    );
    const logins = path.join(f.root, "login-items.txt");
    fs.writeFileSync(logins, `Mail Helper\t/Applications/Mail Helper.app\tfalse\n`);
    const { host, page, errors } = await appsView(f, { QV_SFLTOOL_FIXTURE: btm, QV_LOGIN_ITEMS_FIXTURE: logins });
    await page.getByRole("tab", { name: "Login Items" }).click();
    await waitFor(() => host.commands().includes("list_login_items"), "loaded");
    await page.getByTestId("login-row").nth(4).waitFor();
    const rows = await page.getByTestId("login-row").evaluateAll((els) =>
      els.map((e) => [
        e.querySelector('[data-testid="login-name"]').textContent,
        e.querySelector('[data-testid="login-line"]').textContent,
        e.querySelector('[data-testid="login-state"]').textContent,
      ]),
    );
    const agents = path.join(f.home, "Library/LaunchAgents");
    assertEqual(
      rows,
      [
        [MARKUP, `launch agent · ${path.join(agents, `${MARKUP}.plist`)} · LaunchAgents`, "On"],
        ["com.example.agent", `launch agent · ${path.join(agents, "com.example.agent.plist")} · LaunchAgents`, "On"],
        ["Mail Helper", "login item · /Applications/Mail Helper.app · Login Items", "On"],
        ["org.example.sys", `launch agent · ${path.join(f.system, "org.example.sys.plist")} · LaunchAgents`, "On"],
        ["Updater", "app (com.example.updater) · file:///Applications/Updater.app/ · Background Items", "On"],
        ["Sync Helper", "legacy agent · Background Items", "Off"],
      ],
      "the rows, enabled first",
    );
    assertEqual(await page.getByTestId("login-tab").locator("img").count(), 0, "no element made from a name");
    assertEqual(await page.evaluate(() => window.__qvInjected), undefined, "nothing run");
    const panel = await page.getByTestId("apps-panel").textContent();
    assert(panel.includes("6items found") && panel.includes("5 currently enabled"), `panel: ${panel}`);
    await page.getByRole("button", { name: "Manage in System Settings" }).click();
    await waitFor(() => host.commands().includes("open_login_items_settings"), "the settings pane");
    assertEqual(errors, [], "page errors");
  },
});
