import { useEffect } from "react";
import * as commands from "./commands";
import { confirmQuestion } from "./dialogs";
import { useScan, useScanStore, type ScanState } from "./ScanProvider";

interface TestSeam {
  /** The shared state as the views see it now, with its operations. */
  scan: () => ScanState;
  /** Every scanning flag and progress phase the shared state has held, in order. */
  shown: { scanning: boolean; phase: string | null; filesSeen: number }[];
  /** The confirmation question the views ask. */
  confirm: (question: string) => Promise<boolean>;
  /** The command wrappers, as the views call them. */
  commands: typeof commands;
  /** How often each counted component has rendered. */
  renders: Record<string, number>;
}

declare global {
  interface Window {
    __QUORVANTA_TEST__?: TestSeam;
  }
}

const enabled = typeof window !== "undefined" && new URLSearchParams(window.location.search).get("qv-test") === "1";
let latest: ScanState | null = null;
const renders: Record<string, number> = {};

/** Counts a render of the named component, for the tests of what the progress events re-render. */
export function countRender(name: string): void {
  if (enabled) renders[name] = (renders[name] ?? 0) + 1;
}

/**
 * For the browser tests only: opened with "qv-test=1" in the address, the page
 * lets the test read the shared state and call its operations, as the views
 * do. It adds no reach: the page's command interface is already there.
 */
export function TestHook() {
  const scan = useScan();
  latest = scan;
  useEffect(() => {
    if (enabled) window.__QUORVANTA_TEST__ = { scan: () => latest!, shown: [], confirm: confirmQuestion, commands, renders };
  }, []);
  // Every scanning flag and phase the hub held, as each change happened (a
  // render may fold two quick changes into one).
  const store = useScanStore();
  useEffect(() => {
    const note = () =>
      window.__QUORVANTA_TEST__?.shown.push({
        scanning: store.get("scanning"),
        phase: store.get("progress")?.phase ?? null,
        filesSeen: store.get("progress")?.filesSeen ?? 0,
      });
    note();
    return store.subscribe((changed) => {
      if (changed.has("scanning") || changed.has("progress")) note();
    });
  }, [store]);
  return null;
}
