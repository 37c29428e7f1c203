// The Monitor view against the devhost, with a /proc fixture and the stand-ins
// of pmset, ioreg, lsof, sw_vers, sysctl and kill (which signals nothing).
import fs from "node:fs";
import path from "node:path";
import { answered, assert, assertEqual, makeHome, openBrowser, openPage, run, sent, startDevhost, WAIT_CAP, waitFor } from "./lib.mjs";
import { LSOF, makeProc, PMSET_NO_ESTIMATE, setUptime, toolEnv } from "./monitor_fixture.mjs";

async function monitorHost({ uptime = 3700, env = {} } = {}) {
  const { root, home } = makeHome();
  const proc = makeProc(path.join(root, "proc"), { uptime });
  const killLog = path.join(root, "kill.log");
  const lsofFile = path.join(root, "lsof.txt");
  fs.writeFileSync(lsofFile, LSOF);
  const host = await startDevhost(home, {
    args: ["--proc-root", proc],
    env: toolEnv({ QV_KILL_LOG: killLog, QV_LSOF_FILE: lsofFile, ...env }),
  });
  return {
    host,
    killed: () => (fs.existsSync(killLog) ? fs.readFileSync(killLog, "utf8") : ""),
    setPorts: (text) => fs.writeFileSync(lsofFile, text),
    setUptime: (seconds) => setUptime(proc, seconds),
  };
}

const samples = (host) => host.commands().filter((c) => c === "get_monitor").length;
/** The samples the page has asked for. */
const asked = async (page) => (await sent(page)).filter((c) => c === "get_monitor").length;
const text = async (page, id) => (await page.getByTestId(id).first().textContent()).trim();

/** The view's time between two samples. */
const INTERVAL = 2000;

async function showMonitor(page, host) {
  await openPage(page, host);
  await page.click('[data-room="monitor"]');
  await page.getByTestId("card-health").waitFor();
}

/**
 * Stops the page's clock before the page is opened: the view's timer fires
 * only when the test moves the clock on, so a call made meanwhile cannot be a
 * tick's. (The page uses timers for nothing else that these tests need.)
 */
async function stopClock(page) {
  const t = Date.now();
  await page.clock.install({ time: t });
  await page.clock.pauseAt(t + 60000);
}

run({
  async "texts: fan off, time left, uptimes, rates"() {
    const a = await monitorHost({ uptime: 90061 });
    const { page, errors } = await openBrowser();
    await showMonitor(page, a.host);
    assertEqual(await text(page, "uptime"), "Up 1 day, 1 h", "uptime of 90,061 s");
    assertEqual(await text(page, "battery-state"), "2 h 5 min left", "125 minutes left");
    assertEqual(await text(page, "battery-cycles"), "321 cycles · Top drain launchd", "cycles and drain");
    assertEqual(await text(page, "fan-badge"), "Off", "fan badge");
    assertEqual(await text(page, "fan-rpm"), "0 RPM", "fan speed");

    // The rates depend on the time between samples, so two figures are put into a real sample.
    await page.route("**/invoke/get_monitor", async (route) => {
      const real = await a.host.invoke("get_monitor");
      await route.fulfill({
        status: 200,
        contentType: "application/json",
        body: JSON.stringify({ ...real, netDownBps: 1048576, netUpBps: 1023 }),
      });
    });
    await waitFor(async () => (await text(page, "net-down")) === "1.0 MB/s down", "1,048,576 B/s");
    assertEqual(await text(page, "net-up"), "1023 B/s up", "1023 B/s");
    assertEqual(errors, [], "page errors");

    await page.unroute("**/invoke/get_monitor");
    const b = await monitorHost({ uptime: 3700, env: { QV_PMSET_OUT: PMSET_NO_ESTIMATE } });
    await showMonitor(page, b.host);
    // The uptime is counted from the boot time to each sample; the boot time
    // is moved along until a sample comes within the minute.
    await waitFor(async () => {
      b.setUptime(3690);
      return (await text(page, "uptime")) === "Up 1 h 1 min";
    }, "the uptime of 3,690 s");
    assertEqual(await text(page, "battery-state"), "On battery", "no estimate, not charging");
  },

  async "leaving the view stops sampling; coming back samples at once"() {
    const { host } = await monitorHost();
    const { page } = await openBrowser();
    await stopClock(page);
    await showMonitor(page, host);
    await page.clock.runFor(INTERVAL);
    await waitFor(async () => (await asked(page)) >= 2, "the timer's sample");
    await waitFor(() => samples(host) >= 2, "the timer's sample at the devhost");
    await page.click('[data-room="overview"]');
    const left = await asked(page);
    await page.clock.runFor(3 * INTERVAL);
    assertEqual(await asked(page), left, "no samples after leaving, three intervals on");
    // The clock stands still: a sample now is the view's own on showing, not a tick's.
    await page.click('[data-room="monitor"]');
    await waitFor(async () => (await asked(page)) === left + 1, "a sample on return");
    await page.getByTestId("card-health").waitFor();
  },

  async "a slow sample: no second call until it answered"() {
    const { host } = await monitorHost();
    const { page } = await openBrowser();
    await stopClock(page);
    // The devhost's first sample is held back until the test lets it through.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route(
      "**/invoke/get_monitor",
      async (route) => {
        const res = await route.fetch({ timeout: WAIT_CAP });
        await held;
        await route.fulfill({ response: res });
      },
      { times: 1 },
    );
    await openPage(page, host);
    await page.click('[data-room="monitor"]');
    await waitFor(() => samples(host) === 1, "the first call");
    assertEqual(await text(page, "monitor-waiting"), "Sampling…", "waiting text");
    await page.clock.runFor(3 * INTERVAL);
    assertEqual(await asked(page), 1, "ticks skipped while the sample was outstanding");
    release();
    await page.getByTestId("card-health").waitFor();
    assertEqual(await asked(page), 1, "no call for the answer itself");
    await page.clock.runFor(INTERVAL);
    await waitFor(async () => (await asked(page)) === 2, "the next tick asks again");
    await waitFor(() => samples(host) === 2, "the next tick's call at the devhost");
  },

  async "Stop: Cancel sends nothing; OK stops the clicked row's pid and samples again"() {
    const m = await monitorHost();
    const { host } = m;
    const { page } = await openBrowser();
    await stopClock(page);
    await showMonitor(page, host);
    await page.getByTestId("port-row").first().waitFor();

    let question = null;
    page.once("dialog", (d) => {
      question = [d.type(), d.message()];
      d.dismiss();
    });
    await page.getByTestId("port-row").first().getByRole("button", { name: "Stop" }).click();
    await waitFor(() => question, "the question");
    assertEqual(question, ["confirm", "Stop node (PID 4100)?"], "the question names the row");

    // The window's question is answered later; meanwhile a sample replaces the list.
    await page.evaluate(() => {
      window.confirm = (q) => new Promise((resolve) => (window.__answer = { q, resolve }));
    });
    await page.getByTestId("port-row").first().getByRole("button", { name: "Stop" }).click();
    await page.waitForFunction(() => window.__answer !== undefined);
    // The second question is up, so the page is long past its answer to the first.
    assert(!(await sent(page)).includes("stop_process"), "nothing sent on Cancel");
    assertEqual(m.killed(), "", "kill never ran");
    assertEqual(await page.evaluate(() => window.__answer.q), "Stop node (PID 4100)?", "the question");
    m.setPorts(
      "COMMAND   PID  USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n" +
        "nginx    7777 alice    7u  IPv4 0x3      0t0  TCP *:2000 (LISTEN)\n",
    );
    // One interval on at a time until a tick's sample shows the new list (a
    // tick while a sample is outstanding asks nothing).
    await waitFor(async () => {
      await page.clock.runFor(INTERVAL);
      return (await page.getByTestId("port-row").first().textContent()).includes("nginx");
    }, "the new list");
    const before = await asked(page);
    await page.evaluate(() => window.__answer.resolve(true));
    await waitFor(() => host.calls().some((c) => c.cmd === "stop_process"), "stop_process sent");
    const stops = host.calls().filter((c) => c.cmd === "stop_process");
    assertEqual(stops.map((c) => c.args), [{ pid: 4100 }], "the clicked row's pid");
    await waitFor(() => m.killed() !== "", "kill run");
    assertEqual(m.killed(), "kill -TERM 4100\n", "kill ran for that pid");
    // The sample after the stop is asked at once, not at the next tick: the clock stands still.
    await waitFor(async () => (await answered(page, "stop_process")) === 1, "the stop answered");
    await waitFor(async () => (await asked(page)) === before + 1, "a sample after it");
    const order = await sent(page);
    assert(order.lastIndexOf("get_monitor") > order.indexOf("stop_process"), `the sample follows the stop: ${order}`);
  },
});
