// The shared client state as a small store with per-field change tracking.
//
// A progress event arrives every 120 ms while a scan runs. With one React
// context holding everything, each event would re-render the sidebar, the
// banner and the open view. Here a component re-renders only when a field it
// actually read changes (see `useScan` in ScanProvider.tsx), so only what
// shows progress follows the progress events.

import type { RoomId } from "./rooms";
import type { FdaStatus, ScanProgress, ScanSummary, StagedItem, TreeNode } from "./types";

export interface ScanFields {
  room: RoomId | string;
  snapshot: ScanSummary | null;
  scanning: boolean;
  progress: ScanProgress | null;
  fda: FdaStatus | null;
  staged: StagedItem[];
  selected: TreeNode | null;
  spacePath: string | null;
}

export type FieldName = keyof ScanFields;

export const FIELD_NAMES: readonly FieldName[] = [
  "room",
  "snapshot",
  "scanning",
  "progress",
  "fda",
  "staged",
  "selected",
  "spacePath",
];

export const INITIAL_FIELDS: ScanFields = {
  room: "overview",
  snapshot: null,
  scanning: false,
  progress: null,
  fda: null,
  staged: [],
  selected: null,
  spacePath: null,
};

type Listener = (changed: ReadonlySet<FieldName>) => void;

export class FieldStore {
  private state: ScanFields;
  private readonly listeners = new Set<Listener>();
  /** Bumped per field on every change, so a reader can tell whether what it saw is still current. */
  private readonly versions = new Map<FieldName, number>();

  constructor(initial: ScanFields = INITIAL_FIELDS) {
    this.state = { ...initial };
  }

  get<K extends FieldName>(key: K): ScanFields[K] {
    return this.state[key];
  }

  all(): ScanFields {
    return { ...this.state };
  }

  version(key: FieldName): number {
    return this.versions.get(key) ?? 0;
  }

  /** Sets the fields given; listeners hear only about the ones whose value changed. */
  set(patch: Partial<ScanFields>): void {
    const changed = new Set<FieldName>();
    for (const key of Object.keys(patch) as FieldName[]) {
      if (Object.is(this.state[key], patch[key])) continue;
      changed.add(key);
      this.versions.set(key, this.version(key) + 1);
    }
    if (changed.size === 0) return;
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l(changed);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}
