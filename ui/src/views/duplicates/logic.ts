// The Duplicates view's rules apart from its components.
import { formatCount, formatSize } from "../../format";
import type { DuplicateGroup, DuplicateReport } from "../../types";

/** The heading: the bytes in extra copies once a report exists. */
export function duplicatesHeading(report: DuplicateReport | null): string {
  return report ? `${formatSize(report.extraBytes)} in extra copies` : "Duplicates";
}

export function duplicatesSubtitle(report: DuplicateReport | null): string {
  if (!report) return "Find files that match byte-for-byte. Runs locally with blake3.";
  return (
    `${formatCount(report.fileCount)} files in ${formatCount(report.groupCount)} groups, matched by content hash. ` +
    "Hard links are collapsed; APFS clones that share storage are left alone when detected."
  );
}

/** The paths to stage from these groups, in order: only the files marked "Extra", never the kept one. */
export function extrasOf(groups: readonly DuplicateGroup[]): string[] {
  const out: string[] = [];
  for (const g of groups) for (const f of g.files) if (f.role === "Extra") out.push(f.path);
  return out;
}
