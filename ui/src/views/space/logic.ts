// The Space view's pure parts: the colour ramp, label cutting, which items a
// map draws, the list rows and the Mind Map's layout.
import { num } from "../../format";
import type { TreeNode } from "../../types";
import { barPercent } from "../shared/bars";

export type MapMode = "treemap" | "folders" | "sunburst" | "flame" | "bubbles" | "mindmap" | "topsizes" | "agemap";

/** The chips, in order; Top Sizes has none (the "Largest" tab leads to it). */
export const CHIPS: readonly { id: Exclude<MapMode, "topsizes">; label: string }[] = [
  { id: "treemap", label: "Treemap" },
  { id: "folders", label: "Folders" },
  { id: "sunburst", label: "Sunburst" },
  { id: "flame", label: "Flame" },
  { id: "bubbles", label: "Bubbles" },
  { id: "mindmap", label: "Mind Map" },
  { id: "agemap", label: "Age Map" },
];

export const MAX_DRAWN = 60;
export const MIND_MAP_NODES = 14;
export const LARGEST_LIMIT = 80;

const STOPS: readonly [number, number, number][] = [
  [0x5b, 0x8d, 0xef],
  [0x3d, 0x9c, 0xf0],
  [0x2e, 0xb7, 0xd4],
  [0x3e, 0xcf, 0x8e],
  [0x8f, 0xdb, 0x5a],
  [0xf0, 0xc1, 0x4a],
  [0xf5, 0xa6, 0x23],
  [0xff, 0x7a, 0x59],
];

/** The colour of v between lo and hi on the eight-stop ramp. */
export function ramp(v: number, hi: number, lo = 0): string {
  let i = 0;
  let f = 0;
  if (hi > lo) {
    const x = Math.min(1, Math.max(0, (v - lo) / (hi - lo)));
    const t = Math.pow(x, 0.65) * 7;
    i = Math.floor(t);
    f = t - i;
  }
  const a = STOPS[i];
  const b = STOPS[Math.min(7, i + 1)];
  const ch = (k: number) => Math.round(a[k] + (b[k] - a[k]) * f);
  return `rgb(${ch(0)},${ch(1)},${ch(2)})`;
}

/** A text longer than n characters cut to max(1, n − 1) of them and "…". */
export function cutLabel(text: string, n: number): string {
  const chars = Array.from(text);
  const k = Math.floor(n);
  if (chars.length <= k) return text;
  return chars.slice(0, Math.max(1, k - 1)).join("") + "…";
}

/** What every drawing starts from: items above 0 bytes, in the given order, at most 60. */
export function drawable(items: readonly TreeNode[], limit = MAX_DRAWN): TreeNode[] {
  return items.filter((i) => num(i.sizeOnDisk) > 0).slice(0, limit);
}

export interface BarRow {
  node: TreeNode;
  /** The bar's width in percent of the track: at least 4, at most 100. */
  width: number;
  color: string;
}

/** Folders (given order) and Top Sizes (largest first): bars relative to the first row. */
export function barRows(items: readonly TreeNode[], sortBySize: boolean): BarRow[] {
  const rows = drawable(items);
  if (sortBySize) rows.sort((a, b) => num(b.sizeOnDisk) - num(a.sizeOnDisk));
  const first = rows.length ? num(rows[0].sizeOnDisk) : 0;
  const hi = first || 1;
  return rows.map((node) => ({
    node,
    width: barPercent(num(node.sizeOnDisk), first),
    color: ramp(num(node.sizeOnDisk), hi),
  }));
}

/** Age Map: oldest first (no time counts as 0), a dot from green (new) to red (a year and older). */
export function ageRows(items: readonly TreeNode[], nowSeconds: number = Date.now() / 1000) {
  const rows = drawable(items);
  rows.sort((a, b) => num(a.modified) - num(b.modified));
  return rows.map((node) => {
    const modified = num(node.modified);
    const age = modified > 0 ? (nowSeconds - modified) / 86400 : 0;
    const h = Math.max(0, 120 - Math.min(120, age / 3));
    return { node, color: `hsl(${round(h)} 60% 45%)` };
  });
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

export interface MindNode {
  node: TreeNode;
  x: number;
  y: number;
  r: number;
  /** The curve from the centre to the node. */
  curve: string;
  width: number;
  color: string;
  label: string;
  labelSize: number;
  sizeY: number;
}

export const MIND = { width: 720, height: 520, cx: 360, cy: 260 } as const;

/** The Mind Map: the first 14 items round the centre, the first straight up, odd ones further out. */
export function mindMap(items: readonly TreeNode[]): MindNode[] {
  const shown = drawable(items, MIND_MAP_NODES);
  const sizes = shown.map((i) => num(i.sizeOnDisk));
  const M = Math.max(1, ...sizes);
  const m = Math.min(M, ...sizes);
  const n = Math.max(1, shown.length);
  const { cx, cy } = MIND;
  return shown.map((node, i) => {
    const r = num(node.sizeOnDisk) / M;
    const a = (i / n) * 2 * Math.PI - Math.PI / 2;
    const d = 155 + r * 55 + (i % 2 === 1 ? 12 : 0);
    const x = cx + d * Math.cos(a);
    const y = cy + d * Math.sin(a);
    const c1 = [cx + 0.45 * d * Math.cos(a - 0.35), cy + 0.45 * d * Math.sin(a - 0.35)];
    const c2 = [cx + 0.72 * d * Math.cos(a + 0.15), cy + 0.72 * d * Math.sin(a + 0.15)];
    const R = 22 + 28 * Math.sqrt(r);
    return {
      node,
      x,
      y,
      r: R,
      curve: `M ${cx} ${cy} C ${f(c1[0])} ${f(c1[1])} ${f(c2[0])} ${f(c2[1])} ${f(x)} ${f(y)}`,
      width: 1.5 + 3.5 * r,
      color: ramp(num(node.sizeOnDisk), M, m),
      label: cutLabel(node.name, R > 40 ? 12 : 8),
      labelSize: R > 34 ? 11 : 9,
      sizeY: R > 28 ? 12 : 10,
    };
  });
}

function f(v: number): string {
  return (Math.round(v * 100) / 100).toString();
}

/** The title over the map: "Home" for the root, else the folder's last component ("Space" without one). */
export function folderTitle(shown: string, root: string | null | undefined): string {
  if (root != null && shown === root) return "Home";
  const parts = shown.split("/").filter(Boolean);
  return parts.length ? parts[parts.length - 1] : "Space";
}

/** The inspector's share of the volume: a whole percentage, 0 without a total. */
export function volumeShare(sizeOnDisk: number, totalBytes: number): string {
  if (!(num(totalBytes) > 0)) return "0%";
  return `${Math.round((num(sizeOnDisk) / totalBytes) * 100)}%`;
}

/** The range of sizes a hierarchy drawing colours between. */
export function sizeRange(items: readonly TreeNode[]): { lo: number; hi: number } {
  const s = items.map((i) => num(i.sizeOnDisk));
  return { lo: s.length ? Math.min(...s) : 0, hi: s.length ? Math.max(...s) : 0 };
}
