import { describe, expect, it } from "vitest";
import type { Category, CategoryItems, Overview, TreeNode } from "../../types";
import { arcsOf, onRing } from "../../testing/svgArcs";
import { categoryHeader, donutArcs, donutCentre, foundSentence, progressLine, stagedSelectionMessage } from "./logic";

const cat = (id: string, size: number, bucket: Category["bucket"] = "safe"): Category => ({
  id,
  title: id,
  detail: "",
  sizeOnDisk: size,
  itemCount: 1,
  percentOfDisk: 1,
  color: "#FF9F0A",
  icon: "cache",
  bucket,
  paths: [],
});

describe("donut arcs", () => {
  it("one category: from the top almost all the way round, the long way", () => {
    const [a] = donutArcs([cat("caches", 5)]);
    const end = -Math.PI / 2 + 2 * Math.PI - 0.01;
    const r = (v: number) => Math.round(v * 1000) / 1000;
    expect(a.d).toBe(`M 140 30 A 110 110 0 1 1 ${r(140 + 110 * Math.cos(end))} ${r(140 + 110 * Math.sin(end))}`);
  });

  it("two halves: each short of its half by the gap, clockwise, in list order; empty ones left out", () => {
    const arcs = donutArcs([cat("a", 0), cat("b", 50), cat("c", 50)]);
    expect(arcs.map((a) => a.id)).toEqual(["b", "c"]);
    expect(arcs[0].d).toBe("M 140 30 A 110 110 0 0 1 141.1 249.995");
    expect(arcs[1].d).toBe("M 140 250 A 110 110 0 0 1 138.9 30.005");
  });

  it("a share narrower than the gap draws nothing instead of wrapping round the ring", () => {
    const arcs = donutArcs([cat("big", 1e12), cat("tiny", 1)]);
    expect(arcs.map((a) => a.id)).toEqual(["big"]);
    expect(donutArcs([cat("a", 0)])).toEqual([]);
  });
});

describe("donut arcs as drawn", () => {
  // Each arc read back as a renderer draws it lies on the ring and turns over
  // its share less the gap, however close to a full turn or to nothing it is.
  it.each([
    ["one category", [1], [1]],
    ["all but a millionth", [1e12 - 1e6, 1e6], [1 - 1e-6, 1e-6]],
    ["all but a thousandth", [999e6, 1e6], [0.999, 0.001]],
    ["two halves", [5e8, 5e8], [0.5, 0.5]],
  ])("%s", (_what, sizes, shares) => {
    const arcs = donutArcs(sizes.map((s, i) => cat(`c${i}`, s)));
    const drawn = shares.map((share, i) => [`c${i}`, share * 2 * Math.PI - 0.01] as const).filter(([, turn]) => turn > 0);
    expect(arcs.map((a) => a.id)).toEqual(drawn.map(([id]) => id));
    arcs.forEach((a, i) => {
      const parts = arcsOf(a.d).map((p) => onRing(p, 140, 140, 110));
      expect(Math.max(...parts.map((p) => p.stray)), a.d).toBeLessThan(0.1);
      expect(parts.reduce((sum, p) => sum + p.turn, 0)).toBeCloseTo(drawn[i][1], 3);
    });
  });
});

describe("overview texts", () => {
  const overview = (safe: number, worth: number): Overview => ({
    safeBytes: safe,
    worthBytes: worth,
    keptBytes: 0,
    outsideBytes: 0,
    categories: [],
  });

  it.each([
    [0, 0, "Found 5.0 MB you could clear. 4.0 MB of it is safe to clear — check categories on the right."],
    [3_000_000, 1, "Found 5.0 MB you could clear. 3.0 MB selected across 1 category."],
    [5_000_000, 2, "Found 5.0 MB you could clear. 5.0 MB selected across 2 categories."],
  ])("selection %s in %s categories", (sel, n, text) => {
    expect(foundSentence(overview(4_000_000, 1_000_000), sel, n)).toBe(text);
  });

  it.each([
    [0, 4, { size: 4, label: "ready to clear" }],
    [4, 4, { size: 4, label: "ready to clear" }],
    [7, 4, { size: 7, label: "selected" }],
  ])("centre with selection %s and safe %s", (sel, safe, centre) => {
    expect(donutCentre(sel, safe)).toEqual(centre);
  });

  it("progress line", () => {
    expect(progressLine(null)).toBe("Starting");
    expect(progressLine({ filesSeen: 12345, bytesSeen: 1500, currentPath: "/x", phase: "walking", permissionDenied: 0 })).toBe(
      `${(12345).toLocaleString()} items · 1.5 KB · walking`,
    );
  });
});

describe("category header", () => {
  const items = (sizes: number[]): TreeNode[] =>
    sizes.map((s, i) => ({ path: `/p/${i}`, name: `${i}`, isDir: true, logicalSize: s, sizeOnDisk: s, itemCount: 1, modified: null, childCount: 0 }));
  const category = (overviewSize: number, list: TreeNode[]): CategoryItems => ({
    id: "caches",
    title: "Caches",
    detail: "3 items · Browser and app caches",
    bucket: "safe",
    color: "#FF9F0A",
    sizeOnDisk: 0,
    overviewSize,
    itemCount: list.length,
    items: list,
  });

  it.each([
    ["within 5 %", 1_000_000, [950_000], "3 items · Browser and app caches · list 950 KB"],
    ["more than 5 % under", 1_000_000, [949_000], "3 items · Browser and app caches · list 949 KB · overview 1.0 MB"],
    ["more than 5 % over", 1_000_000, [1_060_000], "3 items · Browser and app caches · list 1.1 MB · overview 1.0 MB"],
    ["no overview size", 0, [5], "3 items · Browser and app caches · list 5 B"],
  ])("%s", (_what, overviewSize, sizes, subtitle) => {
    const list = items(sizes);
    expect(categoryHeader(category(overviewSize, list), [], list)).toEqual({ title: "Caches", subtitle, total: sizes[0] });
  });

  it("inside a folder: its last component and its path", () => {
    const c = category(10, items([1]));
    expect(categoryHeader(c, ["/Users/alice/Library/Caches/com.example/"], []).title).toBe("com.example");
    expect(categoryHeader(c, ["/Users/alice/Library/Caches/com.example/"], []).subtitle).toBe("/Users/alice/Library/Caches/com.example/");
    expect(categoryHeader(c, ["/"], []).title).toBe("Caches");
  });
});

describe("staging a batch", () => {
  it("the message after staging the selection", () => {
    expect([stagedSelectionMessage(0, 2), stagedSelectionMessage(2, 1), stagedSelectionMessage(3, 2)]).toEqual([
      "Nothing could be staged from the selection.",
      "Staged 2 path(s) from 1 category",
      "Staged 3 path(s) from 2 categories",
    ]);
  });
});
