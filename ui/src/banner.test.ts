import { describe, expect, it } from "vitest";
import { FDA_FALLBACK_TEXT, fdaBannerShown, fdaBannerText } from "./banner";
import type { FdaStatus, ScanSummary } from "./types";

const granted: FdaStatus = { hasAccess: true, probePath: "/Users/alice/Library/Mail", guidance: "Grant it." };
const missing: FdaStatus = { ...granted, hasAccess: false };
const summary = (fdaNeeded: boolean, permissionDenied = 0) => ({ fdaNeeded, permissionDenied }) as ScanSummary;

describe("Full Disk Access banner", () => {
  // [check, snapshot, scanning, shown]
  it.each([
    ["granted", null, false, false],
    ["granted", summary(false), false, false],
    ["granted", summary(false), true, false],
    ["granted", summary(true), false, true],
    ["granted", summary(true), true, false],
    ["missing", null, false, true],
    ["missing", null, true, true],
    ["missing", summary(false), false, true],
    ["missing", summary(true), true, true],
    ["none", null, false, false],
    ["none", null, true, false],
    ["none", summary(false), false, true],
    ["none", summary(true), false, true],
    ["none", summary(false), true, false],
  ] as const)("check %s, snapshot %j, scanning %s: shown %s", (check, snap, scanning, shown) => {
    const fda = check === "granted" ? granted : check === "missing" ? missing : null;
    expect(fdaBannerShown(fda, snap, scanning)).toBe(shown);
  });

  it("says the guidance, or the fallback without a check, and the skipped paths", () => {
    expect(fdaBannerText(missing, null)).toBe("Grant it.");
    expect(fdaBannerText(null, summary(true))).toBe(FDA_FALLBACK_TEXT);
    expect(fdaBannerText(missing, summary(true, 0))).toBe("Grant it.");
    expect(fdaBannerText(missing, summary(true, 12345), "en-US")).toBe("Grant it. 12,345 paths were skipped.");
  });
});
