import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TreeNode } from "../../types";
import {
  acrossItems,
  createSearcher,
  displayPath,
  findClaims,
  findKey,
  hitTag,
  moveCursor,
  scrollToShow,
  visibleRows,
  type SearchAnswer,
  type SearchedFor,
} from "./logic";

describe("displayPath", () => {
  it.each([
    ["/Users/a/Documents/x.pdf", "/Users/a", "~ › Documents › x.pdf"],
    ["/Users/a", "/Users/a", "~"],
    ["/Users/a/", "/Users/a", "~"],
    ["/Users/ab/x.pdf", "/Users/a", "Users › ab › x.pdf"], // a sibling, not inside the root
    ["/Volumes/Data/x", "/Users/a", "Volumes › Data › x"],
    ["/Users//a///x", "/", "~ › Users › a › x"],
    ["/x/y", null, "x › y"],
    ["/x/y", "", "x › y"],
  ])("%s under %s: %s", (path, root, shown) => {
    expect(displayPath(path, root)).toBe(shown);
  });
});

describe("hitTag", () => {
  it.each([
    ["x.pdf", false, "PDF"],
    ["archive.tar.gz", false, "GZ"],
    ["Makefile", false, null],
    ["notes.", false, ""],
    [".bashrc", false, "BASHRC"],
    ["Photos.library", true, "DIR"],
    ["Documents", true, "DIR"],
  ])("%s (folder %s): %s", (name, isDir, tag) => {
    expect(hitTag(name, isDir)).toBe(tag);
  });
});

describe("findKey", () => {
  const k = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) =>
    findKey({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  it.each([
    [k("ArrowDown"), "down"],
    [k("ArrowUp"), "up"],
    [k("Enter"), "open"],
    [k("Escape"), "clear"],
    [k("r", { metaKey: true }), "reveal"],
    [k("r", { ctrlKey: true }), "reveal"],
    [k("R", { ctrlKey: true }), "reveal"], // with Shift: still never a reload
    [k("y", { metaKey: true }), "quicklook"],
    [k("y", { ctrlKey: true }), "quicklook"],
    [k("r"), null],
    [k("y"), null],
    [k("r", { ctrlKey: true, altKey: true }), null],
    [k("a", { ctrlKey: true }), null],
    [k("ArrowLeft"), null],
  ])("%#: %s", (got, want) => {
    expect(got).toBe(want);
  });
});

describe("moveCursor", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 2], // the last result stays
    [0, -1, 3, 0],
    [2, -1, 3, 1],
    [0, 1, 0, 0],
    [5, -1, 3, 2], // a cursor past a shorter list comes back onto it
  ] as const)("cursor %s by %s of %s: %s", (cursor, by, count, want) => {
    expect(moveCursor(cursor, by, count)).toBe(want);
  });
});

describe("the list in sight", () => {
  // rows of 50 px in a view of 200 px
  it.each([
    [0, 0, 0], // row 0 at the top stays
    [3, 0, 0], // the last whole row in sight
    [4, 0, 50], // one below: scrolled by its bottom edge
    [9, 0, 300],
    [2, 150, 100], // above the view: scrolled by its top edge
    [0, 400, 0], // a new list: back to the top
    [5, 150, 150], // already in sight
  ])("row %s from scroll %s: %s", (index, scrollTop, want) => {
    expect(scrollToShow(index, scrollTop, 200, 50)).toBe(want);
  });

  it.each([
    [0, 200, 500, [0, 12]],
    [1000, 200, 500, [12, 32]],
    [24_900, 200, 500, [490, 500]],
    [0, 200, 3, [0, 3]],
    [0, 0, 500, [0, 8]],
  ])("scroll %s, height %s, %s rows: %j", (scrollTop, height, count, want) => {
    expect(visibleRows(scrollTop, height, count, 50, 8)).toEqual(want);
  });
});

it("Across counts the find index, or the scan's items when the index is empty", () => {
  expect([acrossItems(12, 40), acrossItems(0, 40), acrossItems(0, undefined)]).toEqual([12, 40, 0]);
});

describe("the search while typing", () => {
  const node = (name: string) => ({ name, path: `/h/${name}` }) as TreeNode;
  let calls: { query: string; kind: string | null; resolve: (r: TreeNode[]) => void; reject: (e: unknown) => void }[];
  let applied: SearchAnswer[];
  let failed: SearchedFor[];
  let clock: number;
  const make = () =>
    createSearcher({
      search: (query, kind) =>
        new Promise<TreeNode[]>((resolve, reject) => calls.push({ query, kind, resolve, reject })),
      apply: (a) => applied.push(a),
      fail: (r) => failed.push(r),
      now: () => clock,
    });

  beforeEach(() => {
    vi.useFakeTimers();
    calls = [];
    applied = [];
    failed = [];
    clock = 0;
  });
  afterEach(() => vi.useRealTimers());

  it("sends one search 16 ms after the last change, with the query as typed and the kind", async () => {
    const s = make();
    for (const q of ["e", "ex", "ext", "ext:", "ext:p", "ext:pd", "ext:pdf"]) {
      s.change(q, null);
      vi.advanceTimersByTime(10);
    }
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(5);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls.map((c) => [c.query, c.kind])).toEqual([["ext:pdf", null]]);
    s.change("ext:pdf", "documents");
    vi.advanceTimersByTime(16);
    expect(calls.map((c) => c.kind)).toEqual([null, "documents"]);
  });

  it("a blank query empties the results without a call", () => {
    const s = make();
    s.change("   ", "images");
    vi.advanceTimersByTime(16);
    expect(calls).toEqual([]);
    expect(applied).toEqual([{ query: "   ", kind: "images", results: [], ms: 0 }]);
  });

  // Two searches answered in either order: only the later request's answer counts.
  it.each([
    ["newer answers first", [1, 0]],
    ["older answers first", [0, 1]],
  ])("answers out of order (%s)", async (_, order) => {
    const s = make();
    s.change("bud", null);
    vi.advanceTimersByTime(16);
    clock = 5;
    s.change("budget", null);
    vi.advanceTimersByTime(16);
    clock = 12;
    const answers = [[node("bud")], [node("budget")]];
    for (const i of order) {
      calls[i].resolve(answers[i]);
      await Promise.resolve();
      await Promise.resolve();
    }
    expect(applied).toEqual([{ query: "budget", kind: null, results: [node("budget")], ms: 7 }]);
  });

  it("a failed search applies nothing and only the latest one's failure is told; invalidate drops what is outstanding", async () => {
    const s = make();
    s.change("a", null);
    vi.advanceTimersByTime(16);
    s.change("a2", "code");
    vi.advanceTimersByTime(16);
    calls[0].reject("stale");
    calls[1].reject("boom");
    await Promise.resolve();
    await Promise.resolve();
    expect(failed).toEqual([{ query: "a2", kind: "code" }]);
    s.change("b", null);
    vi.advanceTimersByTime(16);
    s.invalidate();
    calls[1].resolve([node("b")]);
    s.change("c", null);
    s.invalidate(); // also cancels the pending timer
    vi.advanceTimersByTime(50);
    await Promise.resolve();
    await Promise.resolve();
    expect(applied).toEqual([]);
    expect(failed.length).toBe(1);
    expect(calls.length).toBe(3);
  });
});

describe("what the view says about its results", () => {
  const q = (query: string, kind: string | null = null): SearchedFor => ({ query, kind });
  it.each([
    // box, listed, latest failed, count -> stats, no matches, note
    ["first search pending", q("zzz"), null, false, 0, [false, false, null]],
    ["answered with none", q("zzz"), q("zzz"), false, 0, [true, true, null]],
    ["answered with hits", q("inv"), q("inv"), false, 3, [true, false, null]],
    ["next query pending", q("invo"), q("inv"), false, 3, [false, false, null]],
    ["next query failed", q("invo"), q("inv"), true, 3, [false, false, "for “inv”"]],
    ["kind changed, failed", q("inv", "images"), q("inv", "documents"), true, 3, [false, false, "for “inv” in Documents"]],
    ["All after Code, failed", q("inv"), q("inv", "code"), true, 1, [false, false, "for “inv” in Code"]],
    ["Code after All, failed", q("inv", "code"), q("inv"), true, 1, [false, false, "for “inv” in All"]],
    ["failed after a blank", q("inv"), q(""), true, 0, [false, false, null]],
    ["blank box", q("  "), q("  "), false, 0, [false, false, null]],
  ] as const)("%s", (_, box, listed, failed, count, [stats, noMatches, note]) => {
    expect(findClaims(box, listed, failed, count)).toEqual({ stats, noMatches, note });
  });
});
