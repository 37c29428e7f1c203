// Drives the window's page-side interface from inside the real web view and
// reports what it saw through the probe's own command.
const out = {};
const settle = (p) => Promise.resolve(p).then((v) => ({ ok: v }), (e) => ({ err: typeof e === "string" ? e : String(e && e.message) }));
const api = window.__QUORVANTA__;
out.hasApi = typeof api === "object" && typeof api.invoke === "function";
out.apiFrozen = Object.isFrozen(api);

out.home = await settle(api.invoke("get_home_path"));
out.unknown = await settle(api.invoke("no_such_command", {}));
out.plugin = await settle(api.invoke("plugin:nope|x"));
out.notAllowed = await settle(api.invoke("plugin:dialog|frobnicate", {}));
out.badLink = await settle(api.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
// The services read their arguments as the commands do.
out.badUrl = await settle(api.invoke("plugin:opener|open_url", { url: 5 }));
out.badFilter = await settle(api.invoke("plugin:dialog|open", { options: { filters: [{ extensions: ["png", 1] }] } }));

// A message without the launch key is refused.
out.forged = await settle(
  window.webkit.messageHandlers.quorvanta.postMessage(
    JSON.stringify({ key: "0".repeat(64), cmd: "probe_report", args: { forged: true } }),
  ),
);

// Events published from another thread arrive in order, payloads intact.
const got = [];
const id = await api.listen("probe-event", (p) => got.push(p));
await api.invoke("probe_emit", { count: 300 });
const deadline = Date.now() + 10000;
while (got.length < 300 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
api.unlisten("probe-event", id);
out.events = { count: got.length, inOrder: got.every((p, i) => p.i === i && p.text === "a \"quoted\" </script> ${x}") };

// Only the embedded files are served; navigation stays inside the app.
out.fetchMissing = (await fetch("/etc/passwd")).status;
out.fetchEntry = (await fetch("/index.html")).status;
out.opened = window.open("https://example.com/") === null;
location.href = "file:///etc/passwd";
await new Promise((r) => setTimeout(r, 300));
out.stillHere = location.href;

// A confirmation box answers asynchronously; commands keep being served while
// it is open, so no call runs inside another.
const question = window.confirm("Move <b>%s</b> to the Trash?");
out.confirmIsPromise = question instanceof Promise;
out.whileOpen = await settle(api.invoke("get_home_path"));
await api.invoke("probe_waiting_for_dialog");
out.confirm = await question;

await api.invoke("probe_report", out);
