// Scans started from the page, the folder picker and the hub's operations,
// against the devhost.
import os from "node:os";
import path from "node:path";
import {
  assert,
  assertEqual,
  followingScans,
  makeHome,
  makeManyFiles,
  openBrowser,
  openPage,
  run,
  settled,
  startDevhost,
  state,
  waitFor,
  writeFile,
} from "./lib.mjs";

const OPEN = "plugin:dialog|open";
const failure = (text) => (route) =>
  route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(text) });
const answer = (value) => (route) =>
  route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) });

const hub = (page, op, ...args) =>
  page.evaluate(
    ([op, args]) =>
      window.__QUORVANTA_TEST__.scan()[op](...args).then(
        () => ({ ok: true }),
        (e) => ({ ok: false, error: String(e) }),
      ),
    [op, args],
  );

const scanned = (page, root) =>
  waitFor(async () => {
    const s = await state(page);
    return !s.scanning && s.snapshot?.root === root && s;
  }, `the result for ${root}`);

async function withPage(home) {
  const host = await startDevhost(home);
  const { page, errors } = await openBrowser();
  await openPage(page, host);
  await followingScans(page);
  return { host, page, errors };
}

function scansAfterStart(host) {
  return host.calls().slice(4).filter((c) => c.cmd === "start_scan" || c.cmd === OPEN || c.cmd === "get_home_path");
}

run({
  async "a scan of the home folder shows live progress and ends with the new result"() {
    const { home } = makeHome();
    // Enough files for a walk that reports on the way, on two processors at most.
    makeManyFiles(path.join(home, "Big"), 1000, 200);
    const host = await startDevhost(home, { cpus: os.availableParallelism() > 2 ? "0,1" : undefined });
    const { page, errors } = await openBrowser();
    await openPage(page, host);
    await followingScans(page);

    assertEqual(await hub(page, "startScan"), { ok: true }, "start answered");
    const done = await scanned(page, home);
    assert(done.snapshot.totalItems >= 200000, `all files counted (${done.snapshot.totalItems})`);
    assertEqual([done.progress, done.spacePath], [null, home], "progress cleared, Space on the new root");
    assertEqual(host.calls().find((c) => c.cmd === "start_scan").args, { path: null }, "home scan sends null");

    const shown = await page.evaluate(() => JSON.stringify(window.__QUORVANTA_TEST__.shown)).then(JSON.parse);
    const i = shown.findIndex((s) => s.scanning && s.phase === "starting");
    assert(i >= 0, "the starting value shown");
    const walking = shown.filter((s) => s.scanning && s.phase === "walking");
    assert(walking.length >= 1, `walking progress shown (${JSON.stringify(shown)})`);
    assert(walking.every((w, k) => w.filesSeen > 0 && (k === 0 || w.filesSeen >= walking[k - 1].filesSeen)), "counts grow");
    assertEqual(shown.at(-1), { scanning: false, phase: null, filesSeen: 0 }, "last shown state");
    assertEqual(errors, [], "page errors");
  },

  async "a picked folder is scanned; the dialog module loads on demand"() {
    const { home } = makeHome();
    const pictures = path.join(home, "Pictures");
    writeFile(path.join(pictures, "p.jpg"), 4000);
    const { host, page } = await withPage(home);
    const modules = [];
    page.on("request", (r) => /\/assets\/dist-js-[^/]+\.js$/.test(r.url()) && modules.push(r.url()));
    await host.picker([pictures]);
    assertEqual(await hub(page, "pickAndScan"), { ok: true }, "pickAndScan");
    await scanned(page, pictures);
    const calls = scansAfterStart(host);
    assertEqual(calls.map((c) => c.cmd), [OPEN, "start_scan"], "picker, then the scan");
    assertEqual(calls[0].args, { options: { directory: true, multiple: false, title: "Choose a folder to scan" } }, "picker options");
    assertEqual(calls[1].args, { path: pictures }, "the chosen folder");
    assertEqual(modules.length, 1, "dialog module loaded once");
  },

  async "a cancelled picker starts nothing"() {
    const { home } = makeHome();
    const { host, page } = await withPage(home);
    await host.picker([null]);
    assertEqual(await hub(page, "pickAndScan"), { ok: true }, "pickAndScan");
    await settled(page, host);
    assertEqual(scansAfterStart(host).map((c) => c.cmd), [OPEN], "only the picker");
    const s = await state(page);
    assertEqual([s.scanning, s.progress, s.snapshot], [false, null, null], "nothing started");
  },

  async "a picker that fails, or a chosen folder that cannot be started, falls back to the home folder"() {
    const { home } = makeHome();
    writeFile(path.join(home, "Documents/a.bin"), 2000);
    const { host, page } = await withPage(home);
    await page.route(`**/invoke/${encodeURIComponent(OPEN)}`, failure("the dialog service is gone"));
    assertEqual(await hub(page, "pickAndScan"), { ok: true }, "pickAndScan");
    await scanned(page, home);
    assertEqual(scansAfterStart(host), [{ cmd: "get_home_path", args: {} }, { cmd: "start_scan", args: { path: home } }], "home instead");
    await page.unroute(`**/invoke/${encodeURIComponent(OPEN)}`);

    const before = host.calls().length;
    const docs = path.join(home, "Documents");
    await page.route("**/invoke/start_scan", (route) =>
      JSON.parse(route.request().postData()).path === docs ? failure("refused")(route) : route.continue(),
    );
    await host.picker([docs]);
    assertEqual(await hub(page, "pickAndScan"), { ok: true }, "pickAndScan");
    await waitFor(() => host.calls().length >= before + 3, "the calls");
    await scanned(page, home);
    const after = host.calls().slice(before).filter((c) => c.cmd !== "check_fda");
    assertEqual(after.map((c) => [c.cmd, c.args.path]), [[OPEN, undefined], ["get_home_path", undefined], ["start_scan", home]], "home after the refused start");
  },

  async "a rejected start and a scan error end scanning, without asking whether a scan runs"() {
    const { home } = makeHome();
    const { host, page } = await withPage(home);
    await page.route("**/invoke/start_scan", failure("bridge down"));
    assertEqual(await hub(page, "startScan", "/x"), { ok: false, error: "bridge down" }, "the start rejects");
    assertEqual((await state(page)).scanning, false, "scanning back to false");
    await page.unroute("**/invoke/start_scan");

    // A root that cannot be opened: the scan thread publishes "scan-error".
    // The page takes it as the end of the scan; were it to ask whether one
    // runs, an answer of true would keep it scanning for ever.
    await page.route("**/invoke/is_scanning", answer(true));
    const before = host.calls().length;
    const missing = path.join(home, "gone");
    assertEqual(await hub(page, "startScan", missing), { ok: true }, "start answered");
    await waitFor(async () => !(await state(page)).scanning, "scanning ended by the error");
    assertEqual(host.commands().slice(before), ["start_scan"], "nothing asked after the error");
  },

  async "a failed step of the start ends the loads, yet the scan events are still followed"() {
    const { home } = makeHome();
    const docs = path.join(home, "Documents");
    writeFile(path.join(docs, "a.bin"), 3000);
    const host = await startDevhost(home);
    const { page } = await openBrowser();
    let asked = 0;
    await page.route("**/invoke/get_staged", (route) => {
      asked++;
      return failure("bridge down")(route);
    });
    // The event stream opens with the first subscription, after the failed step.
    const streaming = page.waitForResponse((r) => r.url().includes("/events?"));
    await openPage(page, host);
    await waitFor(() => asked === 1, "the failed step");
    await streaming;
    const s = await state(page);
    assertEqual([s.fda?.hasAccess, s.staged, s.scanning], [true, [], false], "loaded up to the failed step");

    // A scan started elsewhere ends on screen through "scan-complete"...
    await host.invoke("start_scan", { path: docs });
    await waitFor(async () => (await state(page)).snapshot?.root === docs, "the result through the events");
    // ...and one that fails through "scan-error".
    assertEqual(await hub(page, "startScan", path.join(home, "gone")), { ok: true }, "start answered");
    await waitFor(async () => !(await state(page)).scanning, "scanning ended by the error");
    assert(!host.commands().includes("is_scanning"), "the step after the failed one never ran");
  },

  async "staging operations keep the staged set as the native side returns it"() {
    const { home } = makeHome();
    const file = path.join(home, "Downloads/a.bin");
    writeFile(file, 3000);
    const { host, page } = await withPage(home);
    assertEqual(await hub(page, "stage", file), { ok: true }, "stage");
    assertEqual(host.calls().at(-1), { cmd: "stage_path", args: { path: file, source: "space" } }, "default source");
    assertEqual((await state(page)).staged.map((s) => s.path), [file], "staged");

    const bad = await hub(page, "stage", "/", "find");
    assert(!bad.ok && bad.error.length > 0, "a refused path rejects with its text");
    assertEqual((await state(page)).staged.map((s) => s.path), [file], "unchanged after a failure");

    await page.route("**/invoke/remeasure_staged", failure("busy"));
    await host.invoke("unstage_all");
    assertEqual(await hub(page, "refreshStaged"), { ok: true }, "refreshStaged");
    assertEqual(host.commands().at(-1), "get_staged", "falls back to get_staged");
    assertEqual((await state(page)).staged, [], "refreshed");

    await host.invoke("start_scan", { path: path.join(home, "Downloads") });
    await waitFor(async () => (await state(page)).snapshot, "a result");
    const snap = (await state(page)).snapshot;
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().applySnapshot(null));
    assertEqual((await state(page)).snapshot, snap, "null leaves the result");
    await page.evaluate(() => window.__QUORVANTA_TEST__.scan().applySnapshot({ root: "/elsewhere" }));
    await waitFor(async () => (await state(page)).snapshot.root === "/elsewhere", "a summary replaces it");
    assertEqual(await hub(page, "refreshSnapshot"), { ok: true }, "refreshSnapshot");
    assertEqual((await state(page)).snapshot.root, snap.root, "reloaded");
  },
});
