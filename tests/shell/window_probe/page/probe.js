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

// Large answers that begin like earlier ones arrive whole: a list growing by
// one item a call, calls in flight together, a list of other items between,
// a shorter list, and ends that differ inside a character beyond the basic
// plane.
const list = (count, word, end = "") => ({ items: Array.from({ length: count }, (_, i) => ({ i, name: word + i })), end });
const word = "\u{1F4C1} \u00e9t\u00e9 \"q\" ";
const asks = [];
for (let n = 1; n <= 400; n += 1) asks.push([n, word]);
asks.push([300, "other "], [350, word], [350, word, "\u{1F600}"], [350, word, "\u{1F603}"], [350, word, "\u00e9"]);
let intact = true;
for (const [count, w, end = ""] of asks) {
  const got = await api.invoke("probe_list", { count, word: w, end });
  intact &&= JSON.stringify(got) === JSON.stringify(list(count, w, end));
}
const counts = [405, 401, 410, 402];
const together = await Promise.all(counts.map((count) => api.invoke("probe_list", { count, word })));
intact &&= together.every((got, k) => JSON.stringify(got) === JSON.stringify(list(counts[k], word)));
out.largeAnswers = intact;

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
