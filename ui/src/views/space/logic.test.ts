import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../types";
import { arcsOf, onRing, pointsOn } from "../../testing/svgArcs";
import { bubbles, flameBlocks, sunburst, treemapLabelLines, treemapTiles } from "./layouts";
import { ageRows, barRows, cutLabel, drawable, folderTitle, mindMap, ramp, volumeShare } from "./logic";

const node = (name: string, size: number, extra: Partial<TreeNode> = {}): TreeNode => ({
  path: `/Users/alice/${name}`,
  name,
  isDir: true,
  logicalSize: size,
  sizeOnDisk: size,
  itemCount: 1,
  modified: null,
  childCount: 0,
  ...extra,
});

describe("colour ramp", () => {
  it.each([
    ["the bottom", 0, 10, 0, "rgb(91,141,239)"],
    ["the top", 10, 10, 0, "rgb(255,122,89)"],
    ["below the bottom", -3, 10, 0, "rgb(91,141,239)"],
    ["above the top", 20, 10, 0, "rgb(255,122,89)"],
    ["hi not above lo", 5, 5, 5, "rgb(91,141,239)"],
    ["hi below lo", 5, 1, 3, "rgb(91,141,239)"],
    // t = 0.2 of the way from the first stop to the second
    ["a fifth into the first step", Math.pow(0.2 / 7, 1 / 0.65) * 1000, 1000, 0, "rgb(85,144,239)"],
    ["between lo and hi", 150 + Math.pow(0.2 / 7, 1 / 0.65) * 100, 250, 150, "rgb(85,144,239)"],
  ])("%s", (_what, v, hi, lo, colour) => {
    expect(ramp(v, hi, lo)).toBe(colour);
  });
});

describe("label cutting", () => {
  it.each([
    ["Documents", 12, "Documents"],
    ["Applications", 12, "Applications"],
    ["Applications", 8, "Applica…"],
    ["Applications", 1, "A…"],
    ["Applications", 0, "A…"],
    ["Applications", 11.9, "Applicatio…"],
    ["🙂🙂🙂🙂", 3, "🙂🙂…"],
  ])("%s to %s", (text, n, cut) => {
    expect(cutLabel(text, n)).toBe(cut);
  });
});

describe("what a map draws", () => {
  it("a treemap tile shows its size only when the line ends inside it", () => {
    const cases: [number, number, number][] = [
      [48, 100, 0],
      [49, 28, 0],
      [49, 29, 1],
      [200, 39, 1],
      [200, 40, 2],
      [49, 300, 2],
    ];
    for (const [w, h, lines] of cases) expect([w, h, treemapLabelLines(w, h)]).toEqual([w, h, lines]);
  });

  it("keeps items above 0 bytes in their order, at most 60 of 200", () => {
    const items = Array.from({ length: 200 }, (_, i) => node(`n${i}`, i % 3 === 0 ? 0 : 1000 - i));
    const drawn = drawable(items);
    expect(drawn).toHaveLength(60);
    expect(drawn.every((d) => d.sizeOnDisk > 0)).toBe(true);
    expect(drawn[0].name).toBe("n1");
    for (const layout of [treemapTiles, bubbles, flameBlocks]) expect(layout(drawn, 640, 420)).toHaveLength(60);
    expect(sunburst(drawn, 640, 420).sectors).toHaveLength(60);
  });

  it("Top Sizes sorts largest first, bars relative to the first and never under 4 %", () => {
    const rows = barRows([node("a", 10), node("b", 1000), node("c", 1), node("d", 1000), node("z", 0)], true);
    expect(rows.map((r) => [r.node.name, r.width])).toEqual([["b", 100], ["d", 100], ["a", 4], ["c", 4]]);
    expect(barRows([node("a", 5), node("b", 5)], true).map((r) => r.width)).toEqual([100, 100]);
    // Folders keep the given order; a row larger than the first fills the track.
    expect(barRows([node("a", 50), node("b", 100)], false).map((r) => [r.node.name, r.width])).toEqual([["a", 100], ["b", 100]]);
  });

  it("Age Map puts items without a time first, green, and shades to red at 360 days", () => {
    const now = 1_800_000_000;
    const day = 86400;
    const rows = ageRows([node("new", 1, { modified: now }), node("old", 1, { modified: now - 400 * day }), node("none", 1), node("mid", 1, { modified: now - 180 * day })], now);
    expect(rows.map((r) => [r.node.name, r.color])).toEqual([
      ["none", "hsl(120 60% 45%)"],
      ["old", "hsl(0 60% 45%)"],
      ["mid", "hsl(60 60% 45%)"],
      ["new", "hsl(120 60% 45%)"],
    ]);
  });

  it("Mind Map: the first of 14 straight up, odd ones 12 further out", () => {
    const one = mindMap([node("only", 100)]);
    expect([one[0].x, one[0].y, one[0].r]).toEqual([360, 260 - 210, 50]);
    const many = mindMap(Array.from({ length: 20 }, (_, i) => node(`n${i}`, 100)));
    expect(many).toHaveLength(14);
    const dist = (n: { x: number; y: number }) => Math.round(Math.hypot(n.x - 360, n.y - 260) * 1000) / 1000;
    expect([dist(many[0]), dist(many[1]), dist(many[2]), dist(many[13])]).toEqual([210, 222, 210, 222]);
    expect(many[0].label).toBe("n0");
    expect(mindMap([node("a-rather-long-name", 1), node("b", 1000)])[0].label).toBe("a-rathe…");
  });
});

describe("sunburst sectors as drawn", () => {
  // Each sector's outline, read back as a renderer draws it: both rings run
  // round the panel's centre at their radius, clockwise outside and back
  // inside, over the item's whole share; nothing may vanish or stray a tenth of a pixel off.
  it.each([
    ["one item", [1e9], [1]],
    ["one item holding all but a millionth", [1e12 - 1e6, 1e6], [1 - 1e-6, 1e-6]],
    ["one item holding all but a thousandth", [999e6, 1e6], [0.999, 0.001]],
    ["two halves", [5e8, 5e8], [0.5, 0.5]],
  ])("%s", (_what, sizes, shares) => {
    const sb = sunburst(
      sizes.map((s, i) => node(`n${i}`, s)),
      640,
      420,
    );
    expect(sb.sectors.map((s) => s.node.name)).toEqual(sizes.map((_, i) => `n${i}`));
    let at = 0;
    sb.sectors.forEach((s, i) => {
      const sweep = shares[i] * 2 * Math.PI;
      expect(s.a0).toBeCloseTo(at, 9);
      expect(s.a1 - s.a0).toBeCloseTo(sweep, 9);
      at += sweep;
      const arcs = arcsOf(s.d);
      for (const [ring, radius, direction] of [["outer", s.r1, 1], ["inner", s.r0, -1]] as const) {
        const mine = arcs.filter((a) => Math.abs(a.r - radius) < 0.05);
        expect(mine.length, `${ring} arcs of ${s.d}`).toBeGreaterThan(0);
        const lie = mine.map((a) => onRing(a, sb.cx, sb.cy, radius));
        expect(Math.max(...lie.map((l) => l.stray)), `${ring} ring of ${s.d} strays`).toBeLessThan(0.1);
        const turned = lie.reduce((sum, l) => sum + l.turn * direction, 0);
        expect(Math.abs(turned - sweep), `${ring} ring of ${s.d} turns`).toBeLessThan(1e-3);
      }
      // It starts where the sector does (angles from the top, clockwise).
      const [x, y] = pointsOn(arcs[0])[0] ?? [NaN, NaN];
      if (sweep > 1e-3) expect(Math.atan2(x - sb.cx, sb.cy - y)).toBeCloseTo(s.a0 > Math.PI ? s.a0 - 2 * Math.PI : s.a0, 3);
    });
  });
});

describe("texts", () => {
  it.each([
    ["/Users/alice", "/Users/alice", "Home"],
    ["/Users/alice/Library/Caches", "/Users/alice", "Caches"],
    ["/", "/Users/alice", "Space"],
    ["/Users/alice/", null, "alice"],
  ])("%s under %s is titled %s", (shown, root, title) => {
    expect(folderTitle(shown, root)).toBe(title);
  });

  it.each([
    [250, 1000, "25%"],
    [1, 1000, "0%"],
    [5, 0, "0%"],
  ])("%s of %s is %s", (size, total, share) => {
    expect(volumeShare(size, total)).toBe(share);
  });
});
