// The hierarchy drawings' geometry: the items as a one-level hierarchy under
// an unnamed root, each weighing its size on disk, largest first.
import { hierarchy, pack, partition, treemap, treemapSquarify, type HierarchyNode } from "d3-hierarchy";
import type { TreeNode } from "../../types";

interface Datum {
  node?: TreeNode;
  children?: Datum[];
}

function tree(items: readonly TreeNode[]): HierarchyNode<Datum> {
  return hierarchy<Datum>({ children: items.map((node) => ({ node })) })
    .sum((d) => (d.node ? Math.max(0, d.node.sizeOnDisk || 0) : 0))
    .sort((a, b) => (b.value ?? 0) - (a.value ?? 0));
}

export interface Box {
  node: TreeNode;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Where the size line's lowest pixels end in a tile (its baseline, 36, and the descent of 11 px type). */
export const TILE_SIZE_LINE_BOTTOM = 40;

/**
 * How many of a treemap tile's two text lines it shows: its name (baseline 20,
 * 12 px) once it is wider than 48 and taller than 28, and its size (baseline
 * 36, 11 px) only when that line also ends inside the tile, so that a short
 * tile never spills its size onto the gap or the tile below.
 */
export function treemapLabelLines(w: number, h: number): 0 | 1 | 2 {
  if (!(w > 48 && h > 28)) return 0;
  return h >= TILE_SIZE_LINE_BOTTOM ? 2 : 1;
}

/** Squarified tiles over the whole area, 3 apart, on whole pixels. */
export function treemapTiles(items: readonly TreeNode[], width: number, height: number): Box[] {
  const root = treemap<Datum>().tile(treemapSquarify).size([width, height]).paddingInner(3).round(true)(tree(items));
  return (root.children ?? []).map((c) => ({ node: c.data.node!, x: c.x0, y: c.y0, w: c.x1 - c.x0, h: c.y1 - c.y0 }));
}

export interface Circle {
  node: TreeNode;
  x: number;
  y: number;
  r: number;
}

/** Packed circles inside the area less 8 on each side, 4 apart, none under radius 6. */
export function bubbles(items: readonly TreeNode[], width: number, height: number): Circle[] {
  const w = Math.max(1, width - 16);
  const h = Math.max(1, height - 16);
  const root = pack<Datum>().size([w, h]).padding(4)(tree(items));
  return (root.children ?? []).map((c) => ({ node: c.data.node!, x: c.x + 8, y: c.y + 8, r: Math.max(6, c.r) }));
}

/**
 * Flame: a partition of the whole area drawn upside down, so the root level
 * is at the bottom and the items form blocks along the top. Each block is one
 * narrower and one lower than its cell; blocks under half a pixel go.
 */
export function flameBlocks(items: readonly TreeNode[], width: number, height: number): Box[] {
  const root = partition<Datum>().size([width, height])(tree(items));
  const out: Box[] = [];
  for (const c of root.children ?? []) {
    const w = c.x1 - c.x0 - 1;
    const h = c.y1 - c.y0 - 1;
    if (w < 0.5 || h < 0.5) continue;
    out.push({ node: c.data.node!, x: c.x0, y: height - c.y1, w, h });
  }
  return out;
}

export interface Sector {
  node: TreeNode;
  a0: number;
  a1: number;
  r0: number;
  r1: number;
  d: string;
}

/** Sunburst: a full turn from the top, clockwise, by the radius min(w, h) / 2 − 8. */
export function sunburst(items: readonly TreeNode[], width: number, height: number): { cx: number; cy: number; radius: number; sectors: Sector[] } {
  const radius = Math.max(1, Math.min(width, height) / 2 - 8);
  const cx = width / 2;
  const cy = height / 2;
  const root = partition<Datum>().size([2 * Math.PI, radius])(tree(items));
  const sectors = (root.children ?? []).map((c) => ({
    node: c.data.node!,
    a0: c.x0,
    a1: c.x1,
    r0: c.y0,
    r1: c.y1,
    d: sectorPath(cx, cy, c.x0, c.x1, c.y0, c.y1),
  }));
  return { cx, cy, radius, sectors };
}

/** A point at angle a (0 at the top, clockwise) and distance r from the centre. */
export function polar(cx: number, cy: number, a: number, r: number): [number, number] {
  return [cx + r * Math.sin(a), cy - r * Math.cos(a)];
}

const f = (v: number) => (Math.round(v * 100) / 100).toString();

/**
 * The longest turn one arc of a sector covers. A renderer finds an arc's
 * centre from its two ends, which are written to 0.01 px: ends that nearly
 * meet (a sector a hair short of a full turn) round to one point and the arc
 * is dropped, and ends nearly opposite (a half turn) leave the centre off by
 * a pixel or two. Up to a quarter turn the centre stays where it belongs, so
 * a longer sector is drawn as several equal arcs, in both its rings.
 */
const MAX_ARC = Math.PI / 2;

/**
 * The outline of a ring sector from a0 to a1 (0 at the top, clockwise)
 * between the radii r0 and r1: the outer ring clockwise, the inner one back.
 */
export function sectorPath(cx: number, cy: number, a0: number, a1: number, r0: number, r1: number): string {
  const sweep = Math.max(0, a1 - a0);
  const pieces = Math.max(1, Math.ceil(sweep / MAX_ARC - 1e-9));
  const at = (i: number) => a0 + (sweep * i) / pieces;
  const pt = (a: number, r: number) => {
    const [x, y] = polar(cx, cy, a, r);
    return `${f(x)} ${f(y)}`;
  };
  const parts = [`M ${pt(a0, r1)}`];
  for (let i = 1; i <= pieces; i++) parts.push(`A ${f(r1)} ${f(r1)} 0 0 1 ${pt(at(i), r1)}`);
  parts.push(`L ${pt(a0 + sweep, r0)}`);
  if (r0 > 0) for (let i = pieces - 1; i >= 0; i--) parts.push(`A ${f(r0)} ${f(r0)} 0 0 0 ${pt(at(i), r0)}`);
  parts.push("Z");
  return parts.join(" ");
}
