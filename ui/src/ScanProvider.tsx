import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as api from "./commands";
import type { Unlisten } from "./bridge";
import { pickFolder } from "./dialogs";
import type { RoomId } from "./rooms";
import type { FdaStatus, ScanProgress, ScanSummary, StagedItem, TreeNode } from "./types";

/** The shared client state every view reads, with its operations. */
export interface ScanState {
  room: RoomId | string;
  snapshot: ScanSummary | null;
  scanning: boolean;
  progress: ScanProgress | null;
  fda: FdaStatus | null;
  staged: StagedItem[];
  selected: TreeNode | null;
  spacePath: string | null;

  setRoom: (room: RoomId | string) => void;
  setSelected: (node: TreeNode | null) => void;
  setSpacePath: (path: string | null) => void;
  startScan: (path?: string | null) => Promise<void>;
  pickAndScan: () => Promise<void>;
  refreshStaged: () => Promise<void>;
  refreshSnapshot: () => Promise<void>;
  applySnapshot: (summary: ScanSummary | null | undefined) => void;
  stage: (path: string, source?: string) => Promise<void>;
  unstage: (path: string) => Promise<void>;
  unstageAll: () => Promise<void>;
  openFda: () => Promise<void>;
}

export const STARTING_PROGRESS: ScanProgress = {
  filesSeen: 0,
  bytesSeen: 0,
  currentPath: "",
  phase: "starting",
  permissionDenied: 0,
};

const ScanContext = createContext<ScanState | null>(null);

export function ScanProvider({ children }: { children: ReactNode }) {
  const [room, setRoom] = useState<RoomId | string>("overview");
  const [snapshot, setSnapshot] = useState<ScanSummary | null>(null);
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState<ScanProgress | null>(null);
  const [fda, setFda] = useState<FdaStatus | null>(null);
  const [staged, setStaged] = useState<StagedItem[]>([]);
  const [selected, setSelected] = useState<TreeNode | null>(null);
  const [spacePath, setSpacePath] = useState<string | null>(null);

  // Counts the scans this page started, so that a late answer to an older
  // question cannot undo a newer start.
  const starts = useRef(0);

  // The start sequence, then the three scan events. A failed step ends the
  // loads, but the events are subscribed to all the same so that a scan
  // started later is still followed.
  useEffect(() => {
    let alive = true;
    const subs: Unlisten[] = [];
    const keep = (u: Unlisten) => (alive ? subs.push(u) : u());

    const onProgress = (p: ScanProgress) => {
      setScanning(true);
      setProgress(p);
    };
    const onComplete = (s: ScanSummary) => {
      setScanning(false);
      setProgress(null);
      setSnapshot(s);
      setSpacePath(s.root);
      api.checkFda().then(
        (f) => alive && setFda(f),
        () => {},
      );
    };
    // An error may belong to a second start refused while a scan still runs,
    // so the running flag decides.
    const onError = () => {
      const asked = starts.current;
      api.isScanning().then(
        (running) => alive && starts.current === asked && setScanning(running === true),
        () => alive && starts.current === asked && setScanning(false),
      );
    };

    (async () => {
      try {
        const f = await api.checkFda();
        if (!alive) return;
        setFda(f);
        const s = await api.getSnapshot();
        if (!alive) return;
        setSnapshot(s);
        const st = await api.getStaged();
        if (!alive) return;
        setStaged(st);
        const running = await api.isScanning();
        if (!alive) return;
        setScanning(running === true);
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
  }, []);

  const startScan = useCallback(async (path?: string | null) => {
    starts.current += 1;
    setScanning(true);
    setProgress(STARTING_PROGRESS);
    try {
      await api.startScan(path ?? null);
    } catch (e) {
      setScanning(false);
      throw e;
    }
  }, []);

  const pickAndScan = useCallback(async () => {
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
  }, [startScan]);

  const refreshStaged = useCallback(async () => {
    let list: StagedItem[];
    try {
      list = await api.remeasureStaged();
    } catch {
      list = await api.getStaged();
    }
    setStaged(list);
  }, []);

  const refreshSnapshot = useCallback(async () => {
    setSnapshot(await api.getSnapshot());
  }, []);

  const applySnapshot = useCallback((summary: ScanSummary | null | undefined) => {
    if (summary != null) setSnapshot(summary);
  }, []);

  const stage = useCallback(async (path: string, source = "space") => {
    setStaged(await api.stagePath(path, source));
  }, []);
  const unstage = useCallback(async (path: string) => {
    setStaged(await api.unstagePath(path));
  }, []);
  const unstageAll = useCallback(async () => {
    setStaged(await api.unstageAll());
  }, []);
  const openFda = useCallback(async () => {
    await api.openFdaSettings();
  }, []);

  const value = useMemo<ScanState>(
    () => ({
      room,
      snapshot,
      scanning,
      progress,
      fda,
      staged,
      selected,
      spacePath,
      setRoom,
      setSelected,
      setSpacePath,
      startScan,
      pickAndScan,
      refreshStaged,
      refreshSnapshot,
      applySnapshot,
      stage,
      unstage,
      unstageAll,
      openFda,
    }),
    [room, snapshot, scanning, progress, fda, staged, selected, spacePath, startScan, pickAndScan, refreshStaged, refreshSnapshot, applySnapshot, stage, unstage, unstageAll, openFda],
  );

  return <ScanContext.Provider value={value}>{children}</ScanContext.Provider>;
}

export function useScan(): ScanState {
  const v = useContext(ScanContext);
  if (!v) throw new Error("useScan outside provider");
  return v;
}
