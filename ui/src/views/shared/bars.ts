// The size bars of the Applications list and the Space view's Folders and Top
// Sizes: each row's bar against the first (largest) row's.

/** A bar's width in percent of the first row's size (1 when that is 0), at least 4. */
export function barPercent(size: number, firstSize: number): number {
  const base = firstSize > 0 ? firstSize : 1;
  return Math.min(100, Math.max(4, (size / base) * 100));
}
