// The devhost itself with the built page in headless Chromium: the shell
// guard, the embedded files, the token/Host/Origin checks, events, the picker
// and the asynchronous confirm.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { before, test } from "node:test";
import { makeHome, openBrowser, painted, startDevhost, UI_DIST } from "./lib.mjs";

const DIST = UI_DIST;
let host; // the devhost of every case here, on one temporary home
let context; // the browser

const calls = () => host.calls();

// A raw request, so that Host and Origin can be set freely.
function request(method, urlPath, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port: host.port, method, path: urlPath, headers: { "Accept-Encoding": "identity", ...headers } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      },
    );
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const post = (urlPath, body, headers = {}) =>
  request("POST", urlPath, { body, headers: { "X-Quorvanta-Token": host.token, "Content-Type": "application/json", ...headers } });

// The shell guard has let the interface through: something is mounted, and it
// is neither the "Starting…" placeholder nor the notice for outside the shell.
function interfaceShown() {
  const root = document.getElementById("root");
  return (
    root.children.length > 0 &&
    !document.querySelector('[data-testid="starting"]') &&
    !document.querySelector('[data-testid="outside-notice"]')
  );
}

async function openApp() {
  const page = await context.newPage();
  const requests = [];
  page.on("request", (r) => requests.push(new URL(r.url()).pathname));
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.waitForFunction(interfaceShown);
  return { page, requests };
}

before(async () => {
  host = await startDevhost(makeHome().home);
  context = (await openBrowser()).ctx;
});

test("the page starts, passes the shell guard and answers a command round trip", async () => {
  const { page } = await openApp();
  const result = await page.evaluate(async () => {
    const api = window.__QUORVANTA__;
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
    return {
      home: await settle(api.invoke("get_home_path")),
      unknown: await settle(api.invoke("no_such_command", {})),
      plugin: await settle(api.invoke("plugin:nope|open", {})),
      badArgs: await settle(api.invoke("stage_path", { path: 5 })),
    };
  });
  assert.deepEqual(result.home, { ok: host.home });
  assert.deepEqual(result.unknown, { err: "Command no_such_command not found" });
  assert.deepEqual(result.plugin, { err: "plugin nope not found" });
  assert.equal(typeof result.badArgs.err, "string", "an argument error rejects with its plain text");
  assert.deepEqual(
    calls().filter((c) => c.cmd === "no_such_command"),
    [{ cmd: "no_such_command", args: {} }],
  );
  const css = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--rail").trim());
  assert.equal(css, "#e4eaf1");
  await page.close();
});

test("outside the shell the page shows the notice and calls no command", async () => {
  const before = calls().length;
  const page = await context.newPage();
  const seen = [];
  page.on("request", (r) => seen.push(new URL(r.url()).pathname));
  await page.route("**/__quorvanta__/bridge.js", (route) => route.abort());
  await page.goto(`${host.base}/?token=${host.token}`);
  await page.getByTestId("outside-notice").waitFor();
  // The notice is drawn and whatever the page would do on showing it has run.
  await painted(page);
  assert.equal(await page.evaluate(interfaceShown), false);
  assert.deepEqual(await page.evaluate(() => [window.__qvProbe.sent.length, window.__qvProbe.sources.size]), [0, 0]);
  assert.deepEqual(seen.filter((p) => p.startsWith("/invoke/") || p.startsWith("/events")), []);
  assert.equal(calls().length, before);
  await page.close();
});

test("every embedded path returns the build's bytes with its content type", async () => {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
  const files = fs.readdirSync(DIST, { recursive: true }).filter((f) => fs.statSync(path.join(DIST, f)).isFile());
  assert.equal(files.length, 6);
  for (const rel of files) {
    const urlPath = "/" + rel.split(path.sep).join("/");
    const built = fs.readFileSync(path.join(DIST, rel));
    const res = await request("GET", urlPath);
    assert.equal(res.status, 200, urlPath);
    assert.equal(res.headers["content-type"], types[path.extname(rel)], urlPath);
    if (urlPath === "/index.html") {
      // The entry page carries the devhost's bridge script, and nothing else added.
      const tag = '\n    <script src="/__quorvanta__/bridge.js"></script>';
      assert.ok(res.body.toString().includes(tag));
      assert.equal(res.body.toString().replace(tag, ""), built.toString());
      assert.deepEqual((await request("GET", "/")).body, res.body);
    } else {
      assert.ok(res.body.equals(built), urlPath);
    }
  }
  for (const missing of ["/nope.js", "/assets/", "/../index.html", "/%2e%2e/etc/passwd", "/index.html/x"]) {
    assert.equal((await request("GET", missing)).status, 404, missing);
  }
});

test("the devhost checks the token, the Host and the Origin", async () => {
  const goodOrigin = { Origin: host.base };
  assert.equal((await post("/invoke/get_home_path", "{}", goodOrigin)).status, 200);
  // An empty body, or none at all, counts as {}.
  assert.equal((await post("/invoke/get_home_path", "", {})).body.toString(), JSON.stringify(host.home));
  const none = await request("POST", "/invoke/get_home_path", { headers: { "X-Quorvanta-Token": host.token } });
  assert.equal(none.status, 200);
  assert.equal(none.body.toString(), JSON.stringify(host.home));
  const refused = [
    ["no token", () => request("POST", "/invoke/get_home_path", { body: "{}" })],
    ["wrong token", () => post("/invoke/get_home_path", "{}", { "X-Quorvanta-Token": host.token + "x" })],
    ["events without token", () => request("GET", "/events")],
    ["events with a wrong token", () => request("GET", `/events?token=${host.token}x`)],
    ["picker without token", () => request("POST", "/test/picker", { body: '{"answers":[]}' })],
    ["drop without token", () => request("POST", "/test/drop", { body: '{"paths":[]}' })],
    // The token is asked for below these paths whatever the method or route.
    ["GET of a command without token", () => request("GET", "/invoke/get_home_path")],
    ["another /test/ path without token", () => request("POST", "/test/nothing", { body: "{}" })],
    ["POST to /events without token", () => request("POST", "/events", { body: "{}" })],
    ["another Host", () => post("/invoke/get_home_path", "{}", { Host: `localhost:${host.port}` })],
    ["another Host for a page file", () => request("GET", "/", { headers: { Host: "evil.example" } })],
    ["another Origin", () => post("/invoke/get_home_path", "{}", { Origin: "http://evil.example" })],
    ["another port as Origin", () => post("/invoke/get_home_path", "{}", { Origin: `http://127.0.0.1:${host.port + 1}` })],
    ["the null Origin", () => post("/invoke/get_home_path", "{}", { Origin: "null" })],
  ];
  const before = calls().length;
  for (const [what, send] of refused) assert.equal((await send()).status, 403, what);
  assert.equal(calls().length, before, "refused requests run no command");

  const bad = await post("/invoke/get_home_path", "{nope");
  assert.equal(bad.status, 400);
  assert.equal(typeof JSON.parse(bad.body.toString()), "string");
});

test("events reach the page in order, drops with their paths", async () => {
  const { page } = await openApp();
  await page.evaluate(async () => {
    window.__drops = [];
    window.__stop = await window.__QUORVANTA__.listen("drag-drop", (p) => window.__drops.push(p));
  });
  for (const paths of [["/a b/c.jpg", "/d.mov"], ["/e"], []]) {
    assert.equal((await post("/test/drop", JSON.stringify({ paths }))).status, 200);
  }
  await page.waitForFunction(() => window.__drops.length === 3);
  const drops = await page.evaluate(() => window.__drops);
  assert.deepEqual(drops.map((d) => d.paths), [["/a b/c.jpg", "/d.mov"], ["/e"], []]);
  // After unlisten nothing more arrives: a handler listening from then on
  // proves that the late drop was handed out.
  await page.evaluate(async () => {
    window.__QUORVANTA__.unlisten("drag-drop", window.__stop);
    window.__after = [];
    await window.__QUORVANTA__.listen("drag-drop", (p) => window.__after.push(p.paths[0]));
  });
  await post("/test/drop", JSON.stringify({ paths: ["/late"] }));
  await page.waitForFunction(() => window.__after.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__after), ["/late"]);
  assert.equal(await page.evaluate(() => window.__drops.length), 3);
  assert.equal((await post("/test/drop", '{"paths":[1]}')).status, 400);
  await page.close();
});

test("the dialog module is loaded on demand and the picker answers what the test queued", async () => {
  const { page, requests } = await openApp();
  const dialogModule = fs.readdirSync(path.join(DIST, "assets")).find((f) => /^dist-js-[\w-]+\.js$/.test(f));
  assert.ok(dialogModule, "the build has the dialog module");
  assert.ok(!requests.includes(`/assets/${dialogModule}`), "not loaded at start");
  const queued = await post("/test/picker", JSON.stringify({ answers: ["/Users/alice/Pictures", null, ["/a", "/b"]] }));
  assert.equal(queued.status, 200);
  const answers = await page.evaluate(async (url) => {
    const mod = await import(url);
    return [
      await mod.open({ directory: true, multiple: false, title: "Choose a folder to scan" }),
      await mod.open({ directory: true }),
      await mod.open({ multiple: true, filters: [{ name: "Media", extensions: ["jpg", "mov"] }] }),
      await mod.open({}),
    ];
  }, `/assets/${dialogModule}`);
  assert.deepEqual(answers, ["/Users/alice/Pictures", null, ["/a", "/b"], null]);
  const opens = calls().filter((c) => c.cmd === "plugin:dialog|open");
  assert.equal(opens.length, 4);
  assert.deepEqual(opens[0].args, { options: { directory: true, multiple: false, title: "Choose a folder to scan" } });
  assert.equal((await post("/test/picker", '{"answers":[3]}')).status, 400);
  assert.equal((await post("/test/picker", '{"answers":"x"}')).status, 400);
  await page.close();
});

test("confirm answers asynchronously with the browser's own dialog", async () => {
  const { page } = await openApp();
  for (const accept of [true, false]) {
    page.once("dialog", (d) => (accept ? d.accept() : d.dismiss()));
    const got = await page.evaluate(async () => {
      const p = window.confirm("Move 3 items to the Trash?");
      return { isPromise: p instanceof Promise, answer: await p };
    });
    assert.deepEqual(got, { isPromise: true, answer: accept });
  }
  await page.close();
});
