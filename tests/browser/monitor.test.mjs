// The Monitor view against the devhost, with a /proc fixture and the stand-ins
// of pmset, ioreg, lsof, sw_vers, sysctl and kill (which signals nothing).
import fs from "node:fs";
import path from "node:path";
import { assert, assertEqual, makeHome, openBrowser, openPage, run, startDevhost, waitFor } from "./lib.mjs";
import { LSOF, makeProc, PMSET_NO_ESTIMATE, toolEnv } from "./monitor_fixture.mjs";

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
  };
}

const samples = (host) => host.commands().filter((c) => c === "get_monitor").length;
const text = async (page, id) => (await page.getByTestId(id).first().textContent()).trim();

async function showMonitor(page, host) {
  await openPage(page, host);
  await page.click('[data-room="monitor"]');
  await page.getByTestId("card-health").waitFor({ timeout: 10000 });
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
    assertEqual(await text(page, "uptime"), "Up 1 h 1 min", "uptime of 3,700 s");
    assertEqual(await text(page, "battery-state"), "On battery", "no estimate, not charging");
  },

  async "leaving the view stops sampling; coming back samples at once"() {
    const { host } = await monitorHost();
    const { page } = await openBrowser();
    await showMonitor(page, host);
    await waitFor(() => samples(host) >= 2, "the timer's sample", 6000);
    await page.click('[data-room="overview"]');
    const left = samples(host);
    await page.waitForTimeout(4500);
    assertEqual(samples(host), left, "no samples after leaving");
    const t0 = Date.now();
    await page.click('[data-room="monitor"]');
    await waitFor(() => samples(host) === left + 1, "a sample on return", 1500);
    assert(Date.now() - t0 < 1500, "the sample came at once");
  },

  async "a slow sample: no second call until it answered"() {
    const { host } = await monitorHost({ env: { QV_PMSET_DELAY: "5" } });
    const { page } = await openBrowser();
    await openPage(page, host);
    await page.click('[data-room="monitor"]');
    await waitFor(() => samples(host) === 1, "the first call");
    const asked = Date.now();
    assertEqual(await text(page, "monitor-waiting"), "Sampling…", "waiting text");
    await page.getByTestId("card-health").waitFor({ timeout: 10000 });
    assert(Date.now() - asked >= 4500, "the sample was slow");
    assertEqual(samples(host), 1, "ticks skipped while the sample was outstanding");
    await waitFor(() => samples(host) === 2, "the next tick asks again", 3000);
  },

  async "Stop: Cancel sends nothing; OK stops the clicked row's pid and samples again"() {
    const m = await monitorHost();
    const { host } = m;
    const { page } = await openBrowser();
    await showMonitor(page, host);
    await page.getByTestId("port-row").first().waitFor();

    let asked = null;
    page.once("dialog", (d) => {
      asked = [d.type(), d.message()];
      d.dismiss();
    });
    await page.getByTestId("port-row").first().getByRole("button", { name: "Stop" }).click();
    await waitFor(() => asked, "the question");
    assertEqual(asked, ["confirm", "Stop node (PID 4100)?"], "the question names the row");
    await page.waitForTimeout(300);
    assert(!host.commands().includes("stop_process"), "nothing sent on Cancel");
    assertEqual(m.killed(), "", "kill never ran");

    // The window's question is answered later; meanwhile a sample replaces the list.
    await page.evaluate(() => {
      window.confirm = (q) => new Promise((resolve) => (window.__answer = { q, resolve }));
    });
    await page.getByTestId("port-row").first().getByRole("button", { name: "Stop" }).click();
    await page.waitForFunction(() => window.__answer !== undefined);
    assertEqual(await page.evaluate(() => window.__answer.q), "Stop node (PID 4100)?", "the question");
    m.setPorts(
      "COMMAND   PID  USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n" +
        "nginx    7777 alice    7u  IPv4 0x3      0t0  TCP *:2000 (LISTEN)\n",
    );
    await waitFor(
      async () => (await page.getByTestId("port-row").first().textContent()).includes("nginx"),
      "the new list",
      6000,
    );
    const seen = [];
    page.on("request", (r) => seen.push([new URL(r.url()).pathname, Date.now()]));
    page.on("requestfinished", (r) => seen.push([`${new URL(r.url()).pathname} answered`, Date.now()]));
    await page.evaluate(() => window.__answer.resolve(true));
    await waitFor(() => host.calls().some((c) => c.cmd === "stop_process"), "stop_process sent");
    const stops = host.calls().filter((c) => c.cmd === "stop_process");
    assertEqual(stops.map((c) => c.args), [{ pid: 4100 }], "the clicked row's pid");
    await waitFor(() => m.killed() !== "", "kill run");
    assertEqual(m.killed(), "kill -TERM 4100\n", "kill ran for that pid");
    // The sample after the stop is asked at once, not at the next tick.
    const stopped = await waitFor(() => seen.find(([p]) => p === "/invoke/stop_process answered")?.[1], "the stop answered");
    const next = await waitFor(() => seen.find(([p, t]) => p === "/invoke/get_monitor" && t >= stopped)?.[1], "a sample after it");
    assert(next - stopped < 500, `sample ${next - stopped} ms after the stop`);
  },
});
