import { formatCount } from "./format";
import type { FdaStatus, ScanSummary } from "./types";

export const FDA_FALLBACK_TEXT =
  "Grant Full Disk Access so Quorvanta can scan Library, Mail, and other protected folders.";

/**
 * Whether the Full Disk Access banner shows: always when the check reports no
 * access; with access granted only while no scan runs and the scan result
 * asks for access; without a check result whenever a scan result exists and
 * no scan runs.
 */
export function fdaBannerShown(fda: FdaStatus | null, snapshot: ScanSummary | null, scanning: boolean): boolean {
  const granted = fda?.hasAccess === true;
  const needed = snapshot?.fdaNeeded === true;
  if (granted && !needed) return false;
  if (scanning || !snapshot) return fda !== null && fda.hasAccess === false;
  return true;
}

/** The banner's text: the check's guidance and, after a scan that skipped paths, how many. */
export function fdaBannerText(fda: FdaStatus | null, snapshot: ScanSummary | null, locale?: string): string {
  let text = fda ? fda.guidance : FDA_FALLBACK_TEXT;
  const denied = snapshot?.permissionDenied;
  if (typeof denied === "number" && denied > 0) text += ` ${formatCount(denied, locale)} paths were skipped.`;
  return text;
}
