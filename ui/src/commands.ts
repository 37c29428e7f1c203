// One wrapper per program command. Each resolves with the command's JSON
// answer or rejects with its error text. Argument keys are the camelCase keys
// the command table reads; an optional value the caller leaves out is sent as
// null, which the native side reads as its default.
//
// Answers are checked here, where they arrive, so that the views can trust
// the types: a list answer that is no list arrives as an empty one, a count
// that is no finite number as 0, and a yes/no as true only when it is true.

import { invoke, listen, type Unlisten } from "./bridge";
import { num } from "./format";
import type {
  ActivitySummary,
  AppInfo,
  CategoryItems,
  CleanupBatch,
  CompressResult,
  DuplicateReport,
  FdaStatus,
  LoginItem,
  MediaStat,
  MonitorSample,
  RestoreResult,
  ScanProgress,
  ScanSummary,
  SnapshotComparison,
  SoftwareUpdateList,
  StagedItem,
  TrashResult,
  TreeNode,
  TreeSnapshot,
  UninstallResult,
  VolumeInfo,
} from "./types";

const list = <T>(answer: Promise<T[]>): Promise<T[]> => answer.then((v) => (Array.isArray(v) ? v : []));
const count = (answer: Promise<number>): Promise<number> => answer.then(num);
const yes = (answer: Promise<boolean>): Promise<boolean> => answer.then((v) => v === true);

export const getHomePath = () => invoke<string>("get_home_path");
export const checkFda = () => invoke<FdaStatus>("check_fda");
export const openFdaSettings = () => invoke<null>("open_fda_settings");

export const getSnapshot = () => invoke<ScanSummary | null>("get_snapshot");
export const isScanning = () => yes(invoke<boolean>("is_scanning"));
export const cancelScan = () => invoke<null>("cancel_scan");
export const startScan = (path?: string | null) => invoke<null>("start_scan", { path: path ?? null });

export const getChildren = (path: string) => list(invoke<TreeNode[]>("get_children", { path }));
export const getNode = (path: string) => invoke<TreeNode | null>("get_node", { path });
export const getLargest = (limit = 100, dirsOnly = false) => list(invoke<TreeNode[]>("get_largest", { limit, dirsOnly }));
export const findFiles = (query: string, limit = 500, kind?: string | null) =>
  list(invoke<TreeNode[]>("find_files", { query, limit, kind: kind ?? null }));
export const findIndexCount = () => count(invoke<number>("find_index_count"));
export const openPath = (path: string) => invoke<null>("open_path", { path });

export const getStaged = () => list(invoke<StagedItem[]>("get_staged"));
export const stagePath = (path: string, source = "manual") => list(invoke<StagedItem[]>("stage_path", { path, source }));
export const unstagePath = (path: string) => list(invoke<StagedItem[]>("unstage_path", { path }));
export const unstageAll = () => list(invoke<StagedItem[]>("unstage_all"));
export const moveStagedToTrash = () => invoke<TrashResult>("move_staged_to_trash");
export const remeasureStaged = () => list(invoke<StagedItem[]>("remeasure_staged"));
export const stageSafeClear = () => list(invoke<StagedItem[]>("stage_safe_clear"));
export const getCategoryItems = (categoryId: string) => invoke<CategoryItems>("get_category_items", { categoryId });
export const movePathsToTrash = (paths: string[]) => invoke<TrashResult>("move_paths_to_trash", { paths });
export const listRestorable = () => list(invoke<CleanupBatch[]>("list_restorable"));
export const latestRestorable = () => invoke<CleanupBatch | null>("latest_restorable");
export const restoreCleanup = (batchId?: string | null) =>
  invoke<RestoreResult>("restore_cleanup", { batchId: batchId ?? null });

export const revealInFinder = (path: string) => invoke<null>("reveal_in_finder", { path });
export const quickLook = (path: string) => invoke<null>("quick_look", { path });
export const findDuplicates = (minSize = 65536, limit = 200) =>
  invoke<DuplicateReport>("find_duplicates", { minSize, limit });

export const listApps = () => list(invoke<AppInfo[]>("list_apps"));
export const listLoginItems = () => list(invoke<LoginItem[]>("list_login_items"));
export const openLoginItemsSettings = () => invoke<null>("open_login_items_settings");
export const listSoftwareUpdates = () => invoke<SoftwareUpdateList>("list_software_updates");
export const openSoftwareUpdateSettings = () => invoke<null>("open_software_update_settings");
export const uninstallApp = (path: string) => invoke<UninstallResult>("uninstall_app", { path });
export const stageAppLeftovers = (path: string) => list(invoke<StagedItem[]>("stage_app_leftovers", { path }));
export const getVolume = (path?: string | null) => invoke<VolumeInfo>("get_volume", { path: path ?? null });

export const getMonitor = () => invoke<MonitorSample>("get_monitor");
export const stopProcess = (pid: number) => invoke<null>("stop_process", { pid });
export const compressFiles = (paths: string[], videoQuality: string, photoFormat: string, keepOriginals: boolean) =>
  invoke<CompressResult>("compress_files", { paths, videoQuality, photoFormat, keepOriginals });
export const compressStatPaths = (paths: string[]) => list(invoke<MediaStat[]>("compress_stat_paths", { paths }));
export const compressFfmpegAvailable = () => yes(invoke<boolean>("compress_ffmpeg_available"));

export const activitySummary = () => invoke<ActivitySummary>("activity_summary");
export const listSnapshots = () => list(invoke<TreeSnapshot[]>("list_snapshots"));
export const saveSnapshot = (name?: string | null) => invoke<TreeSnapshot>("save_snapshot", { name: name ?? null });
export const compareSnapshots = (aId: string, bId: string) =>
  invoke<SnapshotComparison>("compare_snapshots", { aId, bId });
export const compareSnapshotToCurrent = (snapId: string) =>
  invoke<SnapshotComparison>("compare_snapshot_to_current", { snapId });

// The three scan events. Each resolves, once events flow, with the function
// that ends the subscription.
export const onScanProgress = (handler: (p: ScanProgress) => void): Promise<Unlisten> =>
  listen<ScanProgress>("scan-progress", handler);
export const onScanComplete = (handler: (s: ScanSummary) => void): Promise<Unlisten> =>
  listen<ScanSummary>("scan-complete", handler);
export const onScanError = (handler: (message: string) => void): Promise<Unlisten> =>
  listen<string>("scan-error", handler);
