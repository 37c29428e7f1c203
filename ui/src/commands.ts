// One wrapper per program command. Each resolves with the command's JSON
// answer or rejects with its error text. Argument keys are the camelCase keys
// the command table reads; an optional value the caller leaves out is sent as
// null, which the native side reads as its default.

import { invoke, listen, type Unlisten } from "./bridge";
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

export const getHomePath = () => invoke<string>("get_home_path");
export const checkFda = () => invoke<FdaStatus>("check_fda");
export const openFdaSettings = () => invoke<null>("open_fda_settings");

export const getSnapshot = () => invoke<ScanSummary | null>("get_snapshot");
export const isScanning = () => invoke<boolean>("is_scanning");
export const cancelScan = () => invoke<null>("cancel_scan");
export const startScan = (path?: string | null) => invoke<null>("start_scan", { path: path ?? null });

export const getChildren = (path: string) => invoke<TreeNode[]>("get_children", { path });
export const getNode = (path: string) => invoke<TreeNode | null>("get_node", { path });
export const getLargest = (limit = 100, dirsOnly = false) => invoke<TreeNode[]>("get_largest", { limit, dirsOnly });
export const findFiles = (query: string, limit = 500, kind?: string | null) =>
  invoke<TreeNode[]>("find_files", { query, limit, kind: kind ?? null });
export const findIndexCount = () => invoke<number>("find_index_count");
export const openPath = (path: string) => invoke<null>("open_path", { path });

export const getStaged = () => invoke<StagedItem[]>("get_staged");
export const stagePath = (path: string, source = "manual") => invoke<StagedItem[]>("stage_path", { path, source });
export const unstagePath = (path: string) => invoke<StagedItem[]>("unstage_path", { path });
export const unstageAll = () => invoke<StagedItem[]>("unstage_all");
export const moveStagedToTrash = () => invoke<TrashResult>("move_staged_to_trash");
export const remeasureStaged = () => invoke<StagedItem[]>("remeasure_staged");
export const stageSafeClear = () => invoke<StagedItem[]>("stage_safe_clear");
export const getCategoryItems = (categoryId: string) => invoke<CategoryItems>("get_category_items", { categoryId });
export const movePathsToTrash = (paths: string[]) => invoke<TrashResult>("move_paths_to_trash", { paths });
export const listRestorable = () => invoke<CleanupBatch[]>("list_restorable");
export const latestRestorable = () => invoke<CleanupBatch | null>("latest_restorable");
export const restoreCleanup = (batchId?: string | null) =>
  invoke<RestoreResult>("restore_cleanup", { batchId: batchId ?? null });

export const revealInFinder = (path: string) => invoke<null>("reveal_in_finder", { path });
export const quickLook = (path: string) => invoke<null>("quick_look", { path });
export const findDuplicates = (minSize = 65536, limit = 200) =>
  invoke<DuplicateReport>("find_duplicates", { minSize, limit });

export const listApps = () => invoke<AppInfo[]>("list_apps");
export const listLoginItems = () => invoke<LoginItem[]>("list_login_items");
export const openLoginItemsSettings = () => invoke<null>("open_login_items_settings");
export const listSoftwareUpdates = () => invoke<SoftwareUpdateList>("list_software_updates");
export const openSoftwareUpdateSettings = () => invoke<null>("open_software_update_settings");
export const uninstallApp = (path: string) => invoke<UninstallResult>("uninstall_app", { path });
export const stageAppLeftovers = (path: string) => invoke<StagedItem[]>("stage_app_leftovers", { path });
export const getVolume = (path?: string | null) => invoke<VolumeInfo>("get_volume", { path: path ?? null });

export const getMonitor = () => invoke<MonitorSample>("get_monitor");
export const stopProcess = (pid: number) => invoke<null>("stop_process", { pid });
export const compressFiles = (paths: string[], videoQuality: string, photoFormat: string, keepOriginals: boolean) =>
  invoke<CompressResult>("compress_files", { paths, videoQuality, photoFormat, keepOriginals });
export const compressStatPaths = (paths: string[]) => invoke<MediaStat[]>("compress_stat_paths", { paths });
export const compressFfmpegAvailable = () => invoke<boolean>("compress_ffmpeg_available");

export const activitySummary = () => invoke<ActivitySummary>("activity_summary");
export const listSnapshots = () => invoke<TreeSnapshot[]>("list_snapshots");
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
