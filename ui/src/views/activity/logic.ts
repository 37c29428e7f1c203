// The Activity view's rules: which batches can be put back, which history
// row offers it, the restore message and the weekly columns.

import { formatCount, formatSize, num } from "../../format";
import type { ActivityEvent, ActivitySummary, CleanupBatch, RestoreResult, SnapshotDelta, WeeklyBucket } from "../../types";

/** Batches that are not restored and have items, in stored order (newest first). */
export function restorableBatches(batches: readonly CleanupBatch[]): CleanupBatch[] {
  return batches.filter((b) => !b.restored && Array.isArray(b.items) && b.items.length > 0);
}

/** The batch a "cleanup" history row can put back: the first restorable one recorded within 5 s of it. */
export function batchForEvent(event: ActivityEvent, restorable: readonly CleanupBatch[]): CleanupBatch | null {
  if (event.kind !== "cleanup") return null;
  return restorable.find((b) => Math.abs(num(b.at) - num(event.at)) < 5) ?? null;
}

export function bannerText(batch: CleanupBatch): string {
  return `Put back ${formatCount(batch.items.length)} item(s) from Trash to their original paths (${formatSize(batch.bytes)}).`;
}

/** The banner's message after a restore answered. */
export function restoreMessage(r: Pick<RestoreResult, "restored" | "failed">): string {
  const ok = r.restored?.length ?? 0;
  const failed = r.failed?.length ?? 0;
  const error = r.failed?.[0]?.error ?? "";
  if (failed === 0) return `Restored ${formatCount(ok)} item(s)`;
  if (ok === 0) return `Restore failed for all ${formatCount(failed)}: ${error}`;
  return `Restored ${formatCount(ok)}; ${formatCount(failed)} failed — ${error}`;
}

/** The counts of the cards and the history's pill, in the locale's digit grouping; missing ones read 0. */
export function countTexts(s: Pick<ActivitySummary, "cleanups" | "compressCount" | "scans" | "events"> | null) {
  return {
    cleanups: `${formatCount(s?.cleanups)} cleanups`,
    compressed: `0 apps · ${formatCount(s?.compressCount)} compressed`,
    scans: `${formatCount(s?.scans)} scans`,
    events: `${formatCount(s?.events?.length ?? 0)} events`,
  };
}

export const CHART_HEIGHT = 120;
export const MIN_BAR = 4;

export interface WeekColumn {
  label: string;
  total: number;
  /** The size above the column; empty for a week without activity. */
  sizeText: string;
  barHeight: number;
  /** "Now" under the current week. */
  foot: string;
}

export function weekColumns(weekly: readonly WeeklyBucket[]): WeekColumn[] {
  const totals = weekly.map((w) => num(w.cleanupBytes) + num(w.compressBytes) + num(w.uninstallBytes));
  const largest = Math.max(1, ...totals);
  return weekly.map((w, i) => ({
    label: w.label,
    total: totals[i],
    sizeText: totals[i] > 0 ? formatSize(totals[i]) : "",
    barHeight: Math.max(MIN_BAR, (totals[i] / largest) * CHART_HEIGHT),
    foot: w.label === "This week" ? "Now" : "",
  }));
}

/** The square badge colour of a history row by its kind. */
export function kindColor(kind: string): string {
  if (kind === "cleanup") return "#34c759";
  if (kind === "compress") return "#0a84ff";
  if (kind === "restore") return "var(--accent)";
  return "var(--muted)";
}

export function kindLetter(kind: string): string {
  const first = Array.from(kind ?? "")[0] ?? "";
  return first.toUpperCase();
}

/** A comparison row: the name and the change, "+{size}" for growth, the decrease's size for shrinking. */
export function deltaText(d: Pick<SnapshotDelta, "delta">): string {
  const v = num(d.delta);
  return v > 0 ? `+${formatSize(v)}` : formatSize(-v);
}

export const COMPARE_LIMIT = 5;
