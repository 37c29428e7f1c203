import { describe, expect, it, vi } from "vitest";
import { deferred as later } from "../../testing/deferred";
import { createCalls } from "./useCommand";


const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(confirm = vi.fn(async () => true)) {
  const busy: boolean[] = [];
  const messages: (string | null)[] = [];
  const calls = createCalls<string | null>(null, (b) => busy.push(b), (m) => messages.push(m), confirm);
  return { calls, busy, messages, confirm };
}

describe("answers after the view was left", () => {
  it.each([
    ["an answer", (p: ReturnType<typeof later<number>>) => p.resolve(7)],
    ["a failure", (p: ReturnType<typeof later<number>>) => p.reject("gone")],
  ])("%s that arrives after leaving reaches nothing", async (_what, settle) => {
    const { calls } = setup();
    const p = later<number>();
    const seen = vi.fn();
    calls.live(p.promise).then(seen, seen);
    calls.leave();
    settle(p);
    await flush();
    expect(seen).not.toHaveBeenCalled();
  });

  it("passes answers and failures on while the view is shown, and again once it is shown anew", async () => {
    const { calls } = setup();
    await expect(calls.live(Promise.resolve(3))).resolves.toBe(3);
    await expect(calls.live(Promise.reject("No current scan"))).rejects.toBe("No current scan");
    calls.leave();
    calls.enter();
    await expect(calls.live(Promise.resolve(4))).resolves.toBe(4);
  });

  it("keeps only the answer to the latest question of a kind, each kind on its own", async () => {
    const { calls } = setup();
    const first = later<string>();
    const seen: string[] = [];
    calls.latest("listing")(first.promise).then((v) => seen.push(v), () => seen.push("failed"));
    const second = calls.latest("listing")(Promise.resolve("/b"));
    const other = calls.latest("sizes")(Promise.resolve("sizes"));
    first.resolve("/a");
    await expect(second).resolves.toBe("/b");
    await expect(other).resolves.toBe("sizes");
    await flush();
    expect(seen).toEqual([]);
  });
});

describe("actions", () => {
  it("clear the message, are busy while they run, and run one at a time", async () => {
    const { calls, busy, messages } = setup();
    const p = later<void>();
    const second = vi.fn(async () => {});
    const running = calls.run(() => p.promise);
    await calls.run(second);
    expect(second).not.toHaveBeenCalled();
    expect([busy, messages]).toEqual([[true], [null]]);
    p.resolve();
    await running;
    expect(busy).toEqual([true, false]);
    await calls.run(second);
    expect(second).toHaveBeenCalledOnce();
  });

  it("leave a failure's text as the message, made by the view's own rule when it has one", async () => {
    const { calls, messages } = setup();
    await calls.run(() => Promise.reject("No leftover caches found for Tiny"));
    await calls.run(() => Promise.reject(new Error("box closed")), { failure: (t) => `[${t}]` });
    expect(messages).toEqual([null, "No leftover caches found for Tiny", null, "[box closed]"]);
  });

  it("keep the message when asked to", async () => {
    const { calls, messages } = setup();
    await calls.run(async () => {}, { clear: false });
    expect(messages).toEqual([]);
  });

  it("ask their question first: Cancel runs nothing and shows nothing, and holds the turn while it is asked", async () => {
    const answer = later<boolean>();
    const { calls, busy, messages, confirm } = setup(vi.fn(() => answer.promise));
    const work = vi.fn(async () => {});
    const asking = calls.run(work, { confirm: "Uninstall Notes completely?" });
    await calls.run(work);
    answer.resolve(false);
    await asking;
    expect(confirm).toHaveBeenCalledWith("Uninstall Notes completely?");
    expect([work.mock.calls.length, busy, messages]).toEqual([0, [], []]);

    confirm.mockImplementation(async () => true);
    await calls.run(work, { confirm: "Uninstall Notes completely?" });
    expect([work.mock.calls.length, busy, messages]).toEqual([1, [true, false], [null]]);
  });

  it("set nothing once the view was left while they ran", async () => {
    const { calls, busy, messages } = setup();
    const p = later<void>();
    const running = calls.run(() => p.promise);
    calls.leave();
    p.reject("late");
    await running;
    expect([busy, messages]).toEqual([[true], [null]]);
  });
});
