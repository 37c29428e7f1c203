import { useEffect } from "react";
import * as commands from "./commands";
import { confirmQuestion } from "./dialogs";
import { useScan, type ScanState } from "./ScanProvider";

interface TestSeam {
  /** The shared state as the views see it now, with its operations. */
  scan: () => ScanState;
  /** Every scanning flag and progress phase the page has shown, in order. */
  shown: { scanning: boolean; phase: string | null; filesSeen: number }[];
  /** The confirmation question the views ask. */
  confirm: (question: string) => Promise<boolean>;
  /** The command wrappers, as the views call them. */
  commands: typeof commands;
}

declare global {
  interface Window {
    __QUORVANTA_TEST__?: TestSeam;
  }
}

const enabled = typeof window !== "undefined" && new URLSearchParams(window.location.search).get("qv-test") === "1";
let latest: ScanState | null = null;

/**
 * For the browser tests only: opened with "qv-test=1" in the address, the page
 * lets the test read the shared state and call its operations, as the views
 * do. It adds no reach: the page's command interface is already there.
 */
export function TestHook() {
  const scan = useScan();
  latest = scan;
  useEffect(() => {
    if (enabled) window.__QUORVANTA_TEST__ = { scan: () => latest!, shown: [], confirm: confirmQuestion, commands };
  }, []);
  useEffect(() => {
    window.__QUORVANTA_TEST__?.shown.push({
      scanning: scan.scanning,
      phase: scan.progress?.phase ?? null,
      filesSeen: scan.progress?.filesSeen ?? 0,
    });
  }, [scan.scanning, scan.progress]);
  return null;
}
