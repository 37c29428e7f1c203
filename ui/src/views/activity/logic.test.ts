import { describe, expect, it } from "vitest";
import type { ActivityEvent, CleanupBatch, WeeklyBucket } from "../../types";
import { bannerText, batchForEvent, countTexts, deltaText, kindLetter, restorableBatches, restoreMessage, weekColumns } from "./logic";

const item = { originalPath: "/Users/alice/a", trashPath: "/Users/alice/.Trash/a", name: "a" };
const batch = (id: string, at: number, over: Partial<CleanupBatch> = {}): CleanupBatch => ({
  id,
  at,
  bytes: 2_000_000,
  items: [item],
  restored: false,
  restoredCount: 0,
  ...over,
});
const event = (kind: string, at: number): ActivityEvent => ({ id: "e", kind, title: "t", detail: "d", bytes: 0, at });

describe("restorable batches", () => {
  const stored = [batch("restored", 100, { restored: true }), batch("empty", 100, { items: [] }), batch("b1", 100), batch("b2", 97)];

  it("keeps the ones not restored with items, in stored order", () => {
    expect(restorableBatches(stored).map((b) => b.id)).toEqual(["b1", "b2"]);
  });

  it.each([
    ["cleanup", 103, "b1"],
    ["cleanup", 96, "b1"], // 4 s from b1, the first in stored order
    ["cleanup", 93, "b2"], // 7 s from b1, 4 s from b2
    ["cleanup", 106, null], // 6 s
    ["cleanup", 105, null], // exactly 5 s
    ["compress", 100, null],
    ["Cleanup", 100, null],
  ])("a %s event at %s offers %s", (kind, at, id) => {
    expect(batchForEvent(event(kind, at), restorableBatches(stored))?.id ?? null).toBe(id);
  });

  it("banner text, the count in the locale's digit grouping", () => {
    expect(bannerText(batch("x", 0, { items: [item, item, item] }))).toBe(
      "Put back 3 item(s) from Trash to their original paths (2.0 MB).",
    );
    expect(bannerText(batch("x", 0, { items: Array(1234).fill(item) }))).toBe(
      "Put back 1,234 item(s) from Trash to their original paths (2.0 MB).",
    );
  });
});

describe("restore message", () => {
  const f = (error: string) => ({ path: "/p", error });
  it.each([
    ["Restored 2 item(s)", ["a", "b"], []],
    ["Restored 0 item(s)", [], []],
    ["Restore failed for all 2: gone", [], [f("gone"), f("other")]],
    ["Restored 1; 1 failed — busy", ["a"], [f("busy")]],
    ["Restored 1,234 item(s)", Array(1234).fill("a"), []],
    ["Restore failed for all 2,000: gone", [], Array(2000).fill(f("gone"))],
    ["Restored 1,000; 1,001 failed — busy", Array(1000).fill("a"), Array(1001).fill(f("busy"))],
  ])("%s", (text, restored, failed) => {
    expect(restoreMessage({ restored, failed })).toBe(text);
  });
});

describe("card and history counts", () => {
  it.each([
    ["no summary", null, ["0 cleanups", "0 apps · 0 compressed", "0 scans", "0 events"]],
    ["small counts", { cleanups: 3, compressCount: 0, scans: 1, events: [] }, ["3 cleanups", "0 apps · 0 compressed", "1 scans", "0 events"]],
    [
      "counts from a thousand up",
      { cleanups: 12_345, compressCount: 1000, scans: 29_348, events: Array(1500).fill(event("scan", 1)) },
      ["12,345 cleanups", "0 apps · 1,000 compressed", "29,348 scans", "1,500 events"],
    ],
  ])("%s", (_what, summary, texts) => {
    const t = countTexts(summary);
    expect([t.cleanups, t.compressed, t.scans, t.events]).toEqual(texts);
  });
});

describe("weekly columns", () => {
  const w = (label: string, c: number, p = 0, u = 0): WeeklyBucket => ({ label, cleanupBytes: c, compressBytes: p, uninstallBytes: u });

  it("scales to the largest week, shows at least 4 px and labels only active weeks", () => {
    const cols = weekColumns([w("W1", 0), w("W2", 1_000_000, 500_000, 500_000), w("W3", 10_000), w("This week", 1_000_000)]);
    expect(cols.map((c) => c.total)).toEqual([0, 2_000_000, 10_000, 1_000_000]);
    expect(cols.map((c) => c.barHeight)).toEqual([4, 120, 4, 60]);
    expect(cols.map((c) => c.sizeText)).toEqual(["", "2.0 MB", "10.0 KB", "1.0 MB"]);
    expect(cols.map((c) => c.foot)).toEqual(["", "", "", "Now"]);
  });

  it("all empty weeks: 4 px each", () => {
    expect(weekColumns([w("W1", 0), w("This week", 0)]).map((c) => c.barHeight)).toEqual([4, 4]);
  });
});

describe("comparison and badges", () => {
  it.each([
    [-2_000_000_000, "2.0 GB"],
    [1_500_000, "+1.5 MB"],
  ])("delta %s reads %s", (delta, text) => expect(deltaText({ delta })).toBe(text));

  it.each([
    ["cleanup", "C"],
    ["scan", "S"],
    ["", ""],
  ])("kind %s has the letter %s", (kind, letter) => expect(kindLetter(kind)).toBe(letter));
});
