import { describe, expect, it } from "vitest";
import type { Category, RestoreResult, StagedItem, TrashResult } from "../../types";
import { batchAfterTrash, confirmText, figures, primaryLabel, restoreMessage, stagedCategoriesMessage, trashErrorMessage, trashMessage } from "./logic";

const item = (path: string, size: number): StagedItem => ({ path, name: path.split("/").pop()!, sizeOnDisk: size, source: "overview" });
const cat = (id: string, size: number): Category => ({
  id, title: id, detail: "", sizeOnDisk: size, itemCount: 1, percentOfDisk: 1, color: "#000", icon: "", bucket: "safe", paths: [],
});

describe("cleanup texts", () => {
  it("the confirmation question", () => {
    expect(confirmText([item("/a", 3_000_000), item("/b", 1_000_000)])).toBe(
      "Move 4.0 MB (2 items) to Trash?\n\nItems stay recoverable in Finder Trash.",
    );
  });

  it.each([
    ["busy", true, [item("/a", 1)], [], "Working…"],
    ["staged", false, [item("/a", 1500)], [cat("c", 9)], "Move 1.5 KB to Trash"],
    ["checked only", false, [], [cat("c", 2000), cat("l", 1000)], "Stage 3.0 KB (2)"],
    ["nothing", false, [], [], "Move to Trash"],
  ])("primary button: %s", (_w, busy, staged, checked, label) => {
    expect(primaryLabel(busy, staged, checked)).toBe(label);
  });

  it.each([
    ["Could not move to Trash (1 failed). First error: /Users/alice/x — Not permitted", "/Users/alice/x — Not permitted"],
    [
      "Could not move to Trash (56 failed). First error: /Users/alice/x — Not permitted",
      "Could not move to Trash (56 failed). First error: /Users/alice/x — Not permitted",
    ],
    ["ERROR:   spaced out  ", "spaced out"],
    ["Something went wrong", "Something went wrong"],
    ["First error:   ", "First error:   "],
  ])("a failed run %j shows %j", (error, shown) => {
    expect(trashErrorMessage(error)).toBe(shown);
  });

  const run = (removed: number, failed: number, extra: Partial<TrashResult> = {}): TrashResult => ({
    removed: Array.from({ length: removed }, (_, i) => `/r${i}`),
    failed: Array.from({ length: failed }, (_, i) => ({ path: `/f${i}`, error: `e${i}` })),
    snapshot: null,
    batchId: "b",
    restorableCount: removed,
    ...extra,
  });

  it("after a run", () => {
    expect(trashMessage(run(3, 0))).toBe("Moved 3 item(s) to Trash. Overview updated.");
    expect(trashMessage(run(3, 2))).toBe("Moved 3 to Trash; 2 failed (permission or in use). Overview updated.");
    expect(batchAfterTrash(run(3, 0, { restorableCount: 2 }))).toEqual({ id: "b", count: 2 });
    expect(batchAfterTrash(run(3, 0, { restorableCount: undefined as unknown as number }))).toEqual({ id: "b", count: 3 });
    expect(batchAfterTrash(run(3, 0, { batchId: null }))).toBeNull();
  });

  const restore = (r: number, errors: string[]): RestoreResult => ({
    batchId: "b",
    restored: Array.from({ length: r }, (_, i) => `/r${i}`),
    failed: errors.map((error, i) => ({ path: `/f${i}`, error })),
  });

  it.each([
    [restore(2, []), "Restored 2 item(s) to their original locations."],
    [restore(0, ["one", "two", "three"]), "Restore failed for all 3 item(s). one; two…"],
    [restore(0, ["one", "two"]), "Restore failed for all 2 item(s). one; two"],
    [restore(1, ["one", "two"]), "Restored 1 item(s); 2 failed. one"],
  ])("restore %#", (result, text) => {
    expect(restoreMessage(result)).toBe(text);
  });

  it("staging checked categories and the figures", () => {
    expect(stagedCategoriesMessage(0, [cat("c", 1)])).toBe("Nothing could be staged from the checked categories.");
    expect(stagedCategoriesMessage(4, [cat("c", 3_000_000)])).toBe(
      "Staged 4 path(s) from 1 checked category (3.0 MB). Review below, then move to Trash.",
    );
    const snap = { volume: { name: "Disk", totalBytes: 1000, availableBytes: 100, usedBytes: 900 } } as never;
    expect(figures([item("/a", 50)], [cat("c", 500)], snap)).toEqual({ stagedTotal: 50, freeNow: 100, freeAfter: 150, checkedTotal: 500, bar: 50, barPercent: 5 });
    expect(figures([], [cat("c", 5000)], snap).barPercent).toBe(100);
    expect(figures([], [cat("c", 5)], null)).toMatchObject({ freeNow: 0, barPercent: 0, bar: 5 });
  });
});
