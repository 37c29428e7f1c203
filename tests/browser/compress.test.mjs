// The Compress view against the devhost: drops through /test/drop, the picker
// through /test/picker, and a real run of the compressor on a fixture photo.
import fs from "node:fs";
import path from "node:path";
import { answered, assert, assertEqual, listening, makeHome, openBrowser, openPage, painted, run, startDevhost, waitFor, writeFile } from "./lib.mjs";
import { writePng } from "./media_fixture.mjs";

const NOTICE = "Drop photos or videos (jpg, png, heic, mov, mp4, …).";

async function compressPage() {
  const { home } = makeHome();
  const photo = path.join(home, "Pictures/beach.png");
  const bytes = writePng(photo);
  const notes = path.join(home, "Documents/notes.txt");
  writeFile(notes, 100);
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await page.click('[data-room="compress"]');
  await waitFor(() => host.commands().includes("compress_ffmpeg_available"), "the encoder asked");
  await listening(page, ["drag-drop"]);
  return { home, host, page, errors, photo, bytes, notes };
}

const rows = (page) => page.getByTestId("compress-row").evaluateAll((els) => els.map((e) => e.dataset.path));
const notice = (page) =>
  page.evaluate(() => document.querySelector('[data-testid="compress-notice"]')?.textContent.trim() ?? null);
const button = (page) => page.getByTestId("compress-button");

run({
  async "drops: only media are taken, once each; only text files show the notice"() {
    const { host, page, errors, photo, bytes, notes } = await compressPage();
    await host.drop([notes, photo]);
    await waitFor(async () => (await rows(page)).length === 1, "the photo listed");
    assertEqual(await rows(page), [photo], "only the photo");
    assertEqual(await notice(page), null, "no notice");
    await waitFor(() => host.commands().includes("compress_stat_paths"), "the sizes asked");
    await waitFor(async () => !(await page.getByTestId("compress-header").textContent()).includes("0 B"), "the sizes");
    const header = (await page.getByTestId("compress-header").textContent()).trim();
    assert(header.startsWith("1 files · ") && header.endsWith(" · 0 videos, 1 photos"), `header: ${header}`);
    const stat = host.calls().filter((c) => c.cmd === "compress_stat_paths");
    assertEqual(stat.at(-1).args, { paths: [photo] }, "sizes asked for the list");
    assert(bytes > 50000, "a photo of some size");

    await host.drop([notes, path.join(path.dirname(photo), "beachpng")]);
    await waitFor(async () => (await notice(page)) === NOTICE, "the notice");
    assertEqual(await rows(page), [photo], "list unchanged by text files and a name without a dot");

    await host.drop([photo]);
    await waitFor(async () => (await notice(page)) === null, "notice cleared");
    assertEqual(await rows(page), [photo], "the same photo listed once");
    assertEqual(errors, [], "page errors");
  },

  async "a run: results, Done until Clear finished"() {
    const { host, page, photo } = await compressPage();
    await host.drop([photo]);
    await waitFor(async () => (await rows(page)).length === 1, "the photo listed");
    assertEqual((await button(page).textContent()).trim(), "Compress", "ready");
    await button(page).click();
    await waitFor(async () => (await button(page).textContent()).trim() === "Done", "the run's results");
    assert(await button(page).isDisabled(), "Done is disabled");
    const run = host.calls().find((c) => c.cmd === "compress_files");
    assertEqual(run.args, { paths: [photo], videoQuality: "smaller", photoFormat: "jpg", keepOriginals: true }, "the run");
    const row = (await page.getByTestId("compress-row").first().textContent()).trim();
    assert(/→.*-\d+%/.test(row), `a compressed row: ${row}`);
    const foot = (await page.getByTestId("compress-foot").textContent()).trim();
    assert(/smaller/.test(foot) && foot.includes("Compressed copies are in a 'Compressed' folder beside each original."), foot);
    assert(fs.existsSync(path.join(path.dirname(photo), "Compressed")), "the copy's folder");

    await painted(page);
    assertEqual((await button(page).textContent()).trim(), "Done", "still Done");
    await page.getByRole("button", { name: "Clear finished" }).click();
    assertEqual(await rows(page), [], "list cleared");
    assertEqual((await button(page).textContent()).trim(), "Compress", "Compress again");
    assert(await button(page).isDisabled(), "nothing to compress");
  },

  async "the picker: its title and filter, chosen paths added, cancel adds nothing"() {
    const { home, host, page, photo } = await compressPage();
    const clip = path.join(home, "Movies/clip.MOV");
    writeFile(clip, 2000);
    const asked = [];
    page.on("request", (r) => {
      if (r.url().includes("plugin:dialog|open") || r.url().includes("plugin%3Adialog%7Copen")) asked.push(r.postDataJSON());
    });
    await host.picker([[photo, clip], null]);
    await page.getByRole("button", { name: "+ Add files" }).click();
    await waitFor(async () => (await rows(page)).length === 2, "two rows");
    assertEqual(await rows(page), [photo, clip], "in the order chosen");
    assertEqual(asked.length, 1, "one picker");
    const o = asked[0].options;
    assertEqual([o.title, o.multiple, o.directory], ["Add photos or videos", true, false], "picker options");
    assertEqual(o.filters, [
      {
        name: "Media",
        extensions: ["jpg", "jpeg", "png", "webp", "gif", "heic", "heif", "tif", "tiff", "bmp", "mov", "mp4", "m4v", "mkv", "avi", "webm"],
      },
    ], "the filter");
    await waitFor(async () => (await page.getByTestId("compress-header").textContent()).includes("1 videos, 1 photos"), "counts");

    await page.getByRole("button", { name: "+ Add files" }).click();
    await waitFor(() => asked.length === 2, "second picker");
    await waitFor(async () => (await answered(page, "plugin:dialog|open")) === 2, "the cancelled picker's answer read");
    await painted(page);
    assertEqual(await rows(page), [photo, clip], "cancel adds nothing");
    assertEqual(await notice(page), null, "and shows no notice");
  },
});
