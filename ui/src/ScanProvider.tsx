import { createContext, useContext, useEffect, useLayoutEffect, useReducer, useRef, useState, type ReactNode } from "react";
import * as api from "./commands";
import type { Unlisten } from "./bridge";
import { pickFolder } from "./dialogs";
import { stageInTurn } from "./staging";
import type { RoomId } from "./rooms";
import { FIELD_NAMES, FieldStore, type FieldName, type ScanFields } from "./store";
import type { ScanProgress, ScanSummary, StagedItem, TreeNode } from "./types";

/** The operations of the shared client state; they never change while the page lives. */
export interface ScanOps {
  setRoom: (room: RoomId | string) => void;
  setSelected: (node: TreeNode | null) => void;
  setSpacePath: (path: string | null) => void;
  startScan: (path?: string | null) => Promise<void>;
  pickAndScan: () => Promise<void>;
  refreshStaged: () => Promise<void>;
  refreshSnapshot: () => Promise<void>;
  applySnapshot: (summary: ScanSummary | null | undefined) => void;
  stage: (path: string, source?: string) => Promise<void>;
  /**
   * Stages the paths one at a time with one source, skipping those that fail,
   * and answers how many were staged. `staged` is set once, after the last
   * call, from the last answer; nothing re-renders on the way.
   */
  stageAll: (paths: readonly string[], source: string) => Promise<number>;
  unstage: (path: string) => Promise<void>;
  unstageAll: () => Promise<void>;
  openFda: () => Promise<void>;
}

/** The shared client state every view reads, with its operations. */
export type ScanState = ScanFields & ScanOps;

export const STARTING_PROGRESS: ScanProgress = {
  filesSeen: 0,
  bytesSeen: 0,
  currentPath: "",
  phase: "starting",
  permissionDenied: 0,
};

interface Hub {
  store: FieldStore;
  ops: ScanOps;
}

const HubContext = createContext<Hub | null>(null);

function makeHub(): Hub {
  const store = new FieldStore();
  const set = (patch: Partial<ScanFields>) => store.set(patch);

  const startScan = async (path?: string | null) => {
    set({ scanning: true, progress: STARTING_PROGRESS });
    try {
      await api.startScan(path ?? null);
    } catch (e) {
      set({ scanning: false });
      throw e;
    }
  };

  const pickAndScan = async () => {
    const scanHome = async () => startScan(await api.getHomePath());
    let chosen: string | null;
    try {
      chosen = await pickFolder();
    } catch {
      return scanHome();
    }
    if (chosen === null) return;
    try {
      await startScan(chosen);
    } catch {
      await scanHome();
    }
  };

  const refreshStaged = async () => {
    let list: StagedItem[];
    try {
      list = await api.remeasureStaged();
    } catch {
      list = await api.getStaged();
    }
    set({ staged: list });
  };

  const ops: ScanOps = {
    setRoom: (room: RoomId | string) => set({ room }),
    setSelected: (selected: TreeNode | null) => set({ selected }),
    setSpacePath: (spacePath: string | null) => set({ spacePath }),
    startScan,
    pickAndScan,
    refreshStaged,
    refreshSnapshot: async () => set({ snapshot: await api.getSnapshot() }),
    applySnapshot: (summary: ScanSummary | null | undefined) => {
      if (summary != null) set({ snapshot: summary });
    },
    stage: async (path: string, source = "space") => set({ staged: await api.stagePath(path, source) }),
    stageAll: async (paths: readonly string[], source: string) => {
      const run = await stageInTurn(paths, (p) => api.stagePath(p, source));
      if (run.last !== null) set({ staged: run.last });
      return run.ok;
    },
    unstage: async (path: string) => set({ staged: await api.unstagePath(path) }),
    unstageAll: async () => set({ staged: await api.unstageAll() }),
    openFda: async () => {
      await api.openFdaSettings();
    },
  };

  return { store, ops };
}

export function ScanProvider({ children }: { children: ReactNode }) {
  const [hub] = useState(makeHub);

  // The start sequence, then the three scan events. A failed step ends the
  // loads, but the events are subscribed to all the same so that a scan
  // started later is still followed.
  useEffect(() => {
    const { store } = hub;
    const set = (patch: Partial<ScanFields>) => store.set(patch);
    let alive = true;
    const subs: Unlisten[] = [];
    const keep = (u: Unlisten) => (alive ? subs.push(u) : u());

    const onProgress = (p: ScanProgress) => set({ scanning: true, progress: p });
    const onComplete = (s: ScanSummary) => {
      set({ scanning: false, progress: null, snapshot: s, spacePath: s.root });
      api.checkFda().then(
        (f) => alive && set({ fda: f }),
        () => {},
      );
    };
    // The error text is not shown; the views return to their state without a
    // running scan. (A second start refused while a scan runs ends `scanning`
    // too; that scan's next progress event sets it again.)
    const onError = () => set({ scanning: false });

    (async () => {
      try {
        const f = await api.checkFda();
        if (!alive) return;
        set({ fda: f });
        const s = await api.getSnapshot();
        if (!alive) return;
        set({ snapshot: s });
        const st = await api.getStaged();
        if (!alive) return;
        set({ staged: st });
        const running = await api.isScanning();
        if (!alive) return;
        set({ scanning: running === true });
      } catch {
        // The fields not loaded keep their initial values.
      }
      if (!alive) return;
      try {
        keep(await api.onScanProgress(onProgress));
        if (!alive) return;
        keep(await api.onScanComplete(onComplete));
        if (!alive) return;
        keep(await api.onScanError(onError));
      } catch {
        // Without the event service the page can still show what it loaded.
      }
    })();

    return () => {
      alive = false;
      subs.splice(0).forEach((u) => u());
    };
  }, [hub]);

  return <HubContext.Provider value={hub}>{children}</HubContext.Provider>;
}

/**
 * The shared state with its operations. The component re-renders only when a
 * field it has read changes: `const { staged } = useScan()` follows `staged`
 * and nothing else, so the progress events reach only what shows progress.
 * Reading a field in a handler later gives its current value.
 */
export function useScan(): ScanState {
  const hub = useContext(HubContext);
  if (!hub) throw new Error("useScan outside provider");
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  // The fields this component read, with the version it saw of each.
  const seen = useRef<Map<FieldName, number>>(null);
  if (seen.current === null) seen.current = new Map();
  const read = seen.current;

  useLayoutEffect(() => {
    const { store } = hub;
    const stop = store.subscribe((changed) => {
      for (const key of changed) if (read.has(key)) return rerender();
    });
    // A change between the render and this subscription.
    if ([...read].some(([key, version]) => store.version(key) !== version)) rerender();
    return stop;
  }, [hub, read]);

  const view = { ...hub.ops } as ScanState;
  for (const key of FIELD_NAMES) {
    Object.defineProperty(view, key, {
      enumerable: true,
      get() {
        read.set(key, hub.store.version(key));
        return hub.store.get(key);
      },
    });
  }
  return view;
}

/** The store behind `useScan`, for the browser tests' seam. */
export function useScanStore(): FieldStore {
  const hub = useContext(HubContext);
  if (!hub) throw new Error("useScan outside provider");
  return hub.store;
}
