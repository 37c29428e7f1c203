// The devhost against hostile clients: bodies nested too deep, clients that
// send their request a byte at a time, and more event streams than it serves.
import net from "node:net";

import { assert, assertEqual, makeHome, run, startDevhost, waitFor } from "./lib.mjs";

async function invokeRaw(host, cmd, body) {
  const res = await fetch(`${host.base}/invoke/${cmd}`, {
    method: "POST",
    headers: { "X-Quorvanta-Token": host.token, "Content-Type": "application/json" },
    body,
  });
  return { status: res.status, text: await res.text() };
}

function nested(levels) {
  return '{"x":' + "[".repeat(levels - 1) + "]".repeat(levels - 1) + "}";
}

// A raw connection that keeps what it receives and notes when it ends.
function connect(host, first) {
  const sock = net.connect(host.port, "127.0.0.1");
  const conn = { sock, data: "", ended: false };
  sock.setEncoding("latin1");
  sock.on("data", (d) => (conn.data += d));
  sock.on("close", () => (conn.ended = true));
  sock.on("error", (e) => {
    conn.ended = true;
    conn.error = e.code;
  });
  if (first) sock.write(first);
  return conn;
}

run({
  "a body nested deeper than 512 levels is a bad request and the devhost goes on": async () => {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const ok = await invokeRaw(host, "get_home_path", nested(512));
    assertEqual(ok.status, 200, "512 levels");
    assertEqual(JSON.parse(ok.text), home, "the answer at 512 levels");
    for (const levels of [513, 80000]) {
      const bad = await invokeRaw(host, "get_home_path", nested(levels));
      assertEqual(bad.status, 400, `${levels} levels`);
      assertEqual(JSON.parse(bad.text), "bad request: the body is nested deeper than 512 levels", `${levels} levels`);
    }
    assertEqual((await invokeRaw(host, "get_home_path", "{}")).status, 200, "a later call");
  },

  "slow clients and many event streams do not stall the devhost": async () => {
    const { home } = makeHome();
    const host = await startDevhost(home);
    const slow = [];
    for (let i = 0; i < 40; i++) slow.push(connect(host, "POST /invoke/get_home_path HTTP/1.1\r\n"));
    const trickle = setInterval(() => {
      for (const c of slow) if (!c.ended) c.sock.write("X");
    }, 1000);
    const streams = [];
    try {
      for (let i = 0; i < 40; i++) {
        streams.push(
          connect(host, `GET /events?token=${host.token} HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`),
        );
      }
      await waitFor(() => streams.every((s) => / (200|503) /.test(s.data)), "every stream answered");
      const open = streams.filter((s) => / 200 /.test(s.data)).length;
      const refused = streams.filter((s) => / 503 /.test(s.data));
      assertEqual(open, 32, "streams served at once");
      assertEqual(refused.length, 8, "streams refused");
      assert(refused.every((s) => s.data.includes('"too many event streams are open"')), "the refusal says why");

      const answer = await invokeRaw(host, "get_home_path", "{}");
      assertEqual(answer.status, 200, "a normal request meanwhile");
      assertEqual(JSON.parse(answer.text), home, "its answer");
      assert(slow.every((c) => !c.ended), "answered while every slow client is still connected: " + JSON.stringify(slow.filter((c) => c.ended).map((c) => [c.data, c.error])));

      // The slow clients are cut off at the request deadline.
      await waitFor(() => slow.every((c) => c.ended), "the slow clients cut off");
      assert(streams.filter((s) => / 200 /.test(s.data)).every((s) => !s.ended), "the streams stay open");
    } finally {
      clearInterval(trickle);
      for (const c of [...slow, ...streams]) c.sock.destroy();
    }
  },
});
