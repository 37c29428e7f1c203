// What the Overview shows, worked out from the scan result and the view's
// checks: the clearable selection, the sentences, the donut and the category
// screen's header.
import { formatCount, formatSize, num } from "../../format";
import type { Category, CategoryItems, Overview, ScanProgress, TreeNode } from "../../types";
import { categories, sumSizes } from "../shared/categories";

/** The donut's categories: every one not kept, plus the kept "other". */
export function donutCategories(overview: Overview): Category[] {
  return overview.categories.filter((c) => c.bucket !== "kept" || c.id === "other");
}

/** The donut's centre: the selection when there is one, else what is safe to clear. */
export function donutCentre(selection: number, safeBytes: number): { size: number; label: string } {
  if (selection > 0) return { size: selection, label: selection !== safeBytes ? "selected" : "ready to clear" };
  return { size: safeBytes, label: "ready to clear" };
}

export function foundSentence(overview: Overview, selection: number, count: number): string {
  const found = `Found ${formatSize(num(overview.safeBytes) + num(overview.worthBytes))} you could clear.`;
  const rest =
    count > 0
      ? `${formatSize(selection)} selected across ${formatCount(count)} ${categories(count)}.`
      : `${formatSize(overview.safeBytes)} of it is safe to clear — check categories on the right.`;
  return `${found} ${rest}`;
}

/** The scanning screen's line. */
export function progressLine(progress: ScanProgress | null): string {
  if (!progress) return "Starting";
  return `${formatCount(progress.filesSeen)} items · ${formatSize(progress.bytesSeen)} · ${progress.phase}`;
}

export interface Arc {
  id: string;
  color: string;
  d: string;
}

export const DONUT = { size: 280, centre: 140, radius: 110, width: 28 } as const;

/**
 * One arc per category with a size above 0, clockwise from the top, each
 * over its share of their sum and ending 0.01 radian short of it so that
 * neighbours show a hairline gap. A share narrower than the gap draws nothing
 * (an arc with its end before its start would wrap round the ring).
 */
export function donutArcs(cats: readonly Category[], r: number = DONUT.radius, c: number = DONUT.centre): Arc[] {
  const shown = cats.filter((k) => num(k.sizeOnDisk) > 0);
  const total = sumSizes(shown) || 1;
  const arcs: Arc[] = [];
  let at = 0;
  for (const k of shown) {
    const sweep = (num(k.sizeOnDisk) / total) * 2 * Math.PI;
    const start = at - Math.PI / 2;
    at += sweep;
    const drawn = sweep - 0.01;
    if (drawn <= 0) continue;
    const end = start + drawn;
    const p = (a: number) => `${fix(c + r * Math.cos(a))} ${fix(c + r * Math.sin(a))}`;
    const large = drawn > Math.PI ? 1 : 0;
    arcs.push({ id: k.id, color: k.color, d: `M ${p(start)} A ${r} ${r} 0 ${large} 1 ${p(end)}` });
  }
  return arcs;
}

function fix(v: number): string {
  return (Math.round(v * 1000) / 1000).toString();
}

/** The last non-empty component of a path, or "" when it has none. */
export function lastComponent(path: string): string {
  const parts = path.split("/").filter(Boolean);
  return parts.length ? parts[parts.length - 1] : "";
}

/** The category screen's header: title and subtitle. */
export function categoryHeader(cat: CategoryItems, trail: readonly string[], shown: readonly TreeNode[]) {
  const total = sumSizes(shown);
  if (trail.length > 0) {
    const last = trail[trail.length - 1];
    return { title: lastComponent(last) || cat.title, subtitle: last, total };
  }
  let subtitle = `${cat.detail} · list ${formatSize(total)}`;
  const overview = num(cat.overviewSize);
  if (overview > 0 && Math.abs(overview - total) > 0.05 * overview) subtitle += ` · overview ${formatSize(overview)}`;
  return { title: cat.title, subtitle, total };
}

export function stagedSelectionMessage(ok: number, cats: number): string {
  if (ok === 0) return "Nothing could be staged from the selection.";
  return `Staged ${formatCount(ok)} path(s) from ${formatCount(cats)} ${categories(cats)}`;
}
