// The scan's categories as the Overview and Cleanup views both check them:
// which can be checked, the checks of a fresh result, and their sizes.
import { num } from "../../format";
import type { Category, Overview } from "../../types";

/** "category" for one, "categories" otherwise. */
export function categories(n: number): string {
  return n === 1 ? "category" : "categories";
}

/** Only categories of these buckets can be checked. */
export function isClearable(c: Category): boolean {
  return c.bucket === "safe" || c.bucket === "worth";
}

/** The ids checked for a fresh result: exactly the "safe" categories. */
export function safeIds(overview: Overview | null | undefined): Set<string> {
  return new Set((overview?.categories ?? []).filter((c) => c.bucket === "safe").map((c) => c.id));
}

/** "All clearable": every category of the buckets "safe" and "worth". */
export function clearableIds(overview: Overview | null | undefined): Set<string> {
  return new Set((overview?.categories ?? []).filter(isClearable).map((c) => c.id));
}

/** The checked clearable categories, in the overview's order. */
export function checkedCategories(overview: Overview | null | undefined, checked: ReadonlySet<string>): Category[] {
  return (overview?.categories ?? []).filter((c) => isClearable(c) && checked.has(c.id));
}

export function sumSizes(items: readonly { sizeOnDisk: unknown }[]): number {
  let s = 0;
  for (const i of items) s += num(i.sizeOnDisk);
  return s;
}
