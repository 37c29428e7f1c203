// The Cleanup view's texts and figures, worked out from the staged set, the
// checked categories and the answers of the Trash and restore commands.
import { formatCount, formatSize, num } from "../../format";
import type { Category, RestoreResult, ScanSummary, StagedItem, TrashResult } from "../../types";
import { categories, sumSizes } from "../shared/categories";

export interface Figures {
  stagedTotal: number;
  freeNow: number;
  freeAfter: number;
  checkedTotal: number;
  bar: number;
  /** The bar's fill, 0 to 100. */
  barPercent: number;
}

export function figures(staged: readonly StagedItem[], checked: readonly Category[], snapshot: ScanSummary | null): Figures {
  const stagedTotal = sumSizes(staged);
  const freeNow = num(snapshot?.volume?.availableBytes);
  const checkedTotal = sumSizes(checked);
  const bar = staged.length > 0 ? stagedTotal : checkedTotal;
  const totalBytes = num(snapshot?.volume?.totalBytes);
  const barPercent = totalBytes > 0 ? Math.min(100, (bar / totalBytes) * 100) : 0;
  return { stagedTotal, freeNow, freeAfter: freeNow + stagedTotal, checkedTotal, bar, barPercent };
}

/** The primary button's label. */
export function primaryLabel(busy: boolean, staged: readonly StagedItem[], checked: readonly Category[]): string {
  if (busy) return "Working…";
  if (staged.length > 0) return `Move ${formatSize(sumSizes(staged))} to Trash`;
  if (checked.length > 0) return `Stage ${formatSize(sumSizes(checked))} (${formatCount(checked.length)})`;
  return "Move to Trash";
}

export function confirmText(staged: readonly StagedItem[]): string {
  return `Move ${formatSize(sumSizes(staged))} (${formatCount(staged.length)} items) to Trash?\n\nItems stay recoverable in Finder Trash.`;
}

export function stagedCategoriesMessage(ok: number, checked: readonly Category[]): string {
  if (ok === 0) return "Nothing could be staged from the checked categories.";
  const m = checked.length;
  return `Staged ${formatCount(ok)} path(s) from ${formatCount(m)} checked ${categories(m)} (${formatSize(sumSizes(checked))}). Review below, then move to Trash.`;
}

export function trashMessage(result: TrashResult): string {
  const n = formatCount(result.removed?.length ?? 0);
  const f = result.failed?.length ?? 0;
  if (f > 0) return `Moved ${n} to Trash; ${formatCount(f)} failed (permission or in use). Overview updated.`;
  return `Moved ${n} item(s) to Trash. Overview updated.`;
}

/**
 * A failed Trash run's text from the first failed path on: everything up to
 * and including the first "error:" (any letter case) and the blanks after it
 * goes; the whole text when nothing would be left. When several paths
 * failed, the command's own text stays whole, since it is the one that
 * counts them: "Could not move to Trash (56 failed). First error: …".
 */
export function trashErrorMessage(error: unknown): string {
  const text = String(error);
  const several = /^Could not move to Trash \((\d+) failed\)\. First error: /.exec(text);
  if (several && Number(several[1]) > 1) return text.trim();
  const at = text.toLowerCase().indexOf("error:");
  if (at < 0) return text.trim() || text;
  const rest = text.slice(at + "error:".length).trim();
  return rest || text;
}

/** The restorable batch after a Trash run: its id and count, or none. */
export function batchAfterTrash(result: TrashResult): { id: string; count: number } | null {
  if (!result.batchId) return null;
  const count = typeof result.restorableCount === "number" ? result.restorableCount : (result.removed?.length ?? 0);
  return { id: result.batchId, count };
}

export function restoreMessage(result: RestoreResult): string {
  const r = result.restored?.length ?? 0;
  const failed = result.failed ?? [];
  const f = failed.length;
  if (f === 0) return `Restored ${formatCount(r)} item(s) to their original locations.`;
  if (r === 0) {
    const errors = failed.slice(0, 2).map((x) => x.error).join("; ") + (f > 2 ? "…" : "");
    return `Restore failed for all ${formatCount(f)} item(s). ${errors}`;
  }
  return `Restored ${formatCount(r)} item(s); ${formatCount(f)} failed. ${failed[0].error}`;
}

export function checkedNote(checked: readonly Category[]): string {
  const n = checked.length;
  return `${formatCount(n)} ${categories(n)} checked · ${formatSize(sumSizes(checked))} — primary button stages these first.`;
}

/** The message box offers the settings when the message is about Full Disk Access. */
export function mentionsFullDiskAccess(message: string): boolean {
  return message.toLowerCase().includes("full disk access");
}
