// The Cleanup view against the devhost: the confirmation question, a Trash
// run through the osascript stand-in on the temporary home, and putting the
// items back.
import fs from "node:fs";
import path from "node:path";
import { answered, assert, assertEqual, painted, run, settled, state, waitFor } from "./lib.mjs";
import { answerCommand, fixtureHome, openOn, scanHome, text } from "./views.mjs";

const QUESTION = "Move 4.0 MB (2 items) to Trash?\n\nItems stay recoverable in Finder Trash.";

/** Scans the fixture, stages its two cache paths from the Overview and lands on Cleanup. */
async function staged() {
  const { home } = fixtureHome();
  const { host, page, errors } = await openOn(home);
  await scanHome(page, host);
  await page.getByTestId("stage-selection").click();
  await page.locator('[data-view="cleanup"]').waitFor();
  await waitFor(async () => (await state(page)).staged.length === 2, "two staged paths");
  await waitFor(async () => (await text(page, "primary")) === "Move 4.0 MB to Trash", "the primary button");
  await waitFor(() => host.commands().includes("latest_restorable"), "the view's opening sequence");
  return { home, host, page, errors };
}

/** Answers the next confirmation question, and tells what it asked. */
function answerNext(page, ok) {
  return new Promise((resolve) =>
    page.once("dialog", async (d) => {
      const asked = d.message();
      await (ok ? d.accept() : d.dismiss());
      resolve(asked);
    }),
  );
}

run({
  async "Cancel asks the exact question and calls nothing; OK moves to the Trash, and Restore puts everything back"() {
    const { home, host, page, errors } = await staged();
    const paths = (await state(page)).staged.map((s) => s.path);
    assertEqual(
      await page.locator("[data-staged]").evaluateAll((rows) => rows.map((r) => r.innerText.split("\n").slice(0, 2))),
      [
        ["com.example", `${path.join(home, "Library/Caches/com.example")} · from overview`],
        [".cache", `${path.join(home, ".cache")} · from overview`],
      ],
      "the staged rows",
    );

    let before = host.calls().length;
    const cancelled = answerNext(page, false);
    await page.getByTestId("primary").click();
    assertEqual(await cancelled, QUESTION, "the question");
    await settled(page, host);
    assertEqual(host.calls().slice(before), [], "Cancel calls nothing");
    assertEqual((await state(page)).staged.length, 2, "still staged");

    before = host.calls().length;
    const ok = answerNext(page, true);
    await page.getByTestId("primary").click();
    assertEqual(await ok, QUESTION, "asked again");
    await waitFor(async () => (await text(page, "message")) === "Moved 2 item(s) to Trash. Overview updated.", "the run's message");
    assertEqual(host.commands().slice(before, before + 1), ["move_staged_to_trash"], "the run");
    assert(paths.every((p) => !fs.existsSync(p)), "moved away");
    assertEqual(fs.readdirSync(path.join(home, ".Trash")).sort(), [".cache", "com.example"], "in the temporary Trash");
    assertEqual((await state(page)).staged, [], "nothing staged");
    await page.getByTestId("nothing-staged").waitFor();
    assertEqual(await text(page, "restore-box"), "Last cleanup: 2 item(s) in Trash can be put back.\nRestore from Trash", "restore offer");

    await page.getByRole("button", { name: "Restore from Trash" }).click();
    await waitFor(async () => (await text(page, "message")) === "Restored 2 item(s) to their original locations.", "restored");
    assert(paths.every((p) => fs.existsSync(p)), "back in place");
    assertEqual(await page.getByTestId("restore-box").count(), 0, "the offer goes after a full restore");

    // Shown afresh, the view finds no batch left to put back.
    const looked = await answered(page, "latest_restorable");
    await page.locator('[data-room="overview"]').click();
    await page.locator('[data-room="cleanup"]').click();
    await waitFor(async () => (await answered(page, "latest_restorable")) > looked, "the view's look for a batch");
    await painted(page);
    assertEqual(await page.getByTestId("restore-box").count(), 0, "nothing to restore");
    assertEqual(errors, [], "page errors");
  },

  async "a failed run of several paths shows the text that counts them, above the list; restore failures list two and …"() {
    const { host, page } = await staged();
    const failure = "Could not move to Trash (2 failed). First error: /Users/alice/Library/Caches/com.example — Operation not permitted";
    await answerCommand(page, "move_staged_to_trash", { error: failure });
    const ok = answerNext(page, true);
    await page.getByTestId("primary").click();
    await ok;
    await waitFor(async () => (await text(page, "message")) === failure, "the counted error");
    assertEqual((await state(page)).staged.length, 2, "the staged set reloaded, still there");
    const box = await page.getByTestId("message").boundingBox();
    const list = await page.getByTestId("staged-list").boundingBox();
    assert(box.y + box.height <= list.y, "the message stands above the staged list");

    // A restore offer, then three failures and no success.
    await page.unroute("**/invoke/move_staged_to_trash");
    await answerCommand(page, "latest_restorable", {
      value: { id: "b1", at: 1, bytes: 3, items: [1, 2, 3].map((i) => ({ originalPath: `/o${i}`, trashPath: `/t${i}`, name: `n${i}` })), restored: false, restoredCount: 0 },
    });
    await answerCommand(page, "restore_cleanup", {
      value: { batchId: "b1", restored: [], failed: ["e1", "e2", "e3"].map((error, i) => ({ path: `/o${i}`, error })) },
    });
    await page.locator('[data-room="overview"]').click();
    await page.locator('[data-room="cleanup"]').click();
    await page.getByTestId("restore-box").waitFor();
    await page.getByRole("button", { name: "Restore from Trash" }).click();
    await waitFor(async () => (await text(page, "message")) === "Restore failed for all 3 item(s). e1; e2…", "restore failures");
    assert((await text(page, "restore-box")).startsWith("Last cleanup: 3 item(s)"), "the offer stays with the failed count");
    assertEqual(host.calls().filter((c) => c.cmd === "restore_cleanup").length, 0, "answered in the page");
  },

  async "checked categories are staged from Cleanup with the source cleanup"() {
    const { home } = fixtureHome();
    const { host, page } = await openOn(home);
    await scanHome(page, host);
    await page.locator('[data-room="cleanup"]').click();
    await page.getByTestId("cleanup-categories").waitFor();
    assertEqual(await text(page, "checked-note"), "1 category checked · 5.0 MB — primary button stages these first.", "note");
    assertEqual(await text(page, "primary"), "Stage 5.0 MB (1)", "label");
    await page.getByTestId("primary").click();
    await waitFor(
      async () =>
        (await text(page, "message")) === "Staged 2 path(s) from 1 checked category (5.0 MB). Review below, then move to Trash.",
      "the message",
    );
    assertEqual([...new Set(host.calls().filter((c) => c.cmd === "stage_path").map((c) => c.args.source))], ["cleanup"], "source");
    assertEqual(await text(page, "primary"), "Move 4.0 MB to Trash", "then the Trash run");
  },
});
