import { describe, expect, it } from "vitest";
import { stageInTurn } from "./staging";

describe("staging a run of paths", () => {
  it("one call at a time in order, failures skipped and not counted, the last good answer kept", async () => {
    const order: string[] = [];
    let running = 0;
    const run = await stageInTurn(["/a", "/b", "/bad", "/c", "/bad2"], async (p) => {
      running += 1;
      expect(running).toBe(1);
      await new Promise((r) => setTimeout(r, 2));
      order.push(p);
      running -= 1;
      if (p.startsWith("/bad")) throw "Protected path cannot be staged: " + p;
      return [...order.filter((q) => !q.startsWith("/bad"))];
    });
    expect(order).toEqual(["/a", "/b", "/bad", "/c", "/bad2"]);
    // The answer of "/c": a later failure does not undo it.
    expect(run).toEqual({ ok: 3, last: ["/a", "/b", "/c"] });
  });

  it("no answer to keep when nothing could be staged, or nothing was given", async () => {
    const fail = async (): Promise<string[]> => {
      throw "Path not found";
    };
    expect(await stageInTurn(["/x", "/y"], fail)).toEqual({ ok: 0, last: null });
    expect(await stageInTurn([], fail)).toEqual({ ok: 0, last: null });
  });
});
