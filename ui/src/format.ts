// Display formatters shared by every view. Figures the native side could not
// compute arrive as null; every formatter reads anything that is not a finite
// number as 0, so a view never fails on one.

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"];
const DAY = 24 * 60 * 60;

/** A figure as a number: anything that is not a finite number reads 0. */
export function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/**
 * Bytes in base-1000 units: no decimal for bytes or from 100 up, one decimal
 * below. The unit and the decimals are chosen on the rounded figure, so a
 * value just under a step shows as the next unit ("1.0 MB", never "1000 KB").
 */
export function formatSize(bytes: unknown): string {
  let v = num(bytes);
  if (v <= 0) return "0 B";
  let unit = 0;
  while (v >= 1000 && unit < SIZE_UNITS.length - 1) {
    v /= 1000;
    unit += 1;
  }
  for (;;) {
    let decimals = unit === 0 || v >= 100 ? 0 : 1;
    let shown = Number(v.toFixed(decimals));
    if (decimals === 1 && shown >= 100) {
      decimals = 0;
      shown = Number(v.toFixed(0));
    }
    if (shown >= 1000 && unit < SIZE_UNITS.length - 1) {
      v /= 1000;
      unit += 1;
      continue;
    }
    return `${v.toFixed(decimals)} ${SIZE_UNITS[unit]}`;
  }
}

/** A count to the nearest integer with the locale's digit grouping. */
export function formatCount(n: unknown, locale?: string): string {
  const v = Math.round(num(n)) || 0; // no "-0"
  return v.toLocaleString(locale);
}

/**
 * How long ago a Unix time was, in whole days, weeks (7 days), months
 * (30 days) or years (365 days). Nothing or 0 gives "—"; a time in the future
 * counts as today.
 */
export function formatRelativeDate(unixSeconds: unknown, nowSeconds: number = Date.now() / 1000): string {
  const t = num(unixSeconds);
  if (t === 0) return "—";
  const d = nowSeconds - t;
  if (d < DAY) return "Today";
  if (d < 2 * DAY) return "Yesterday";
  if (d < 7 * DAY) return `${Math.floor(d / DAY)} days ago`;
  if (d < 30 * DAY) return `${Math.floor(d / (7 * DAY))} weeks ago`;
  if (d < 365 * DAY) return `${Math.floor(d / (30 * DAY))} months ago`;
  return `${Math.floor(d / (365 * DAY))} years ago`;
}

/** A percentage: "< 1%" below one, else the nearest integer. */
export function formatShare(percent: unknown): string {
  const v = num(percent);
  if (v < 1) return "< 1%";
  return `${Math.round(v)}%`;
}

/**
 * A path with the scan root shown as "~": only when the path is the root or
 * continues with "/" after it, so with the root "/" the path "/Users/alice"
 * stays as it is. The root itself shows as "~".
 */
export function tildePath(path: string, root: string | null | undefined): string {
  if (!root) return path;
  if (path === root) return "~";
  if (root.endsWith("/")) return path;
  return path.startsWith(root + "/") ? "~" + path.slice(root.length) : path;
}
