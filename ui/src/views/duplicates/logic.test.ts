import { describe, expect, it } from "vitest";
import type { DuplicateGroup, DuplicateReport } from "../../types";
import { duplicatesHeading, duplicatesSubtitle, extrasOf } from "./logic";

const group = (name: string, roles: ("Kept" | "Extra")[]): DuplicateGroup => ({
  hash: "0".repeat(64),
  name,
  size: 100_000,
  copies: roles.length,
  files: roles.map((role, i) => ({ path: `/h/${name}.${i}`, modified: null, role })),
});

describe("the header", () => {
  const report: DuplicateReport = { groups: [], extraBytes: 2_500_000, fileCount: 12345, groupCount: 3 };
  it("with and without a report", () => {
    expect([duplicatesHeading(null), duplicatesHeading(report)]).toEqual(["Duplicates", "2.5 MB in extra copies"]);
    expect(duplicatesSubtitle(null)).toBe("Find files that match byte-for-byte. Runs locally with blake3.");
    expect(duplicatesSubtitle(report)).toBe(
      "12,345 files in 3 groups, matched by content hash. Hard links are collapsed; APFS clones that share storage are left alone when detected.",
    );
  });
});

describe("staging extras", () => {
  it("takes only the files marked Extra, in order, wherever the kept file stands", () => {
    const groups = [group("a", ["Kept", "Extra", "Extra"]), group("b", ["Extra", "Kept"])];
    expect(extrasOf(groups)).toEqual(["/h/a.1", "/h/a.2", "/h/b.0"]);
    expect(extrasOf([group("c", ["Kept"])])).toEqual([]);
  });
});
