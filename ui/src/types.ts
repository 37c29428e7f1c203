// The records the native side answers with, as they arrive in JSON. Byte
// counts and times are plain numbers; a figure that was not finite on the
// native side arrives as null.

export interface FdaStatus {
  hasAccess: boolean;
  probePath: string;
  guidance: string;
}

export interface VolumeInfo {
  name: string;
  totalBytes: number;
  availableBytes: number;
  usedBytes: number;
}

export type Bucket = "safe" | "worth" | "kept";

export interface Category {
  id: string;
  title: string;
  detail: string;
  sizeOnDisk: number;
  itemCount: number;
  percentOfDisk: number | null;
  color: string;
  icon: string;
  bucket: Bucket;
  paths: string[];
}

export interface Overview {
  safeBytes: number;
  worthBytes: number;
  keptBytes: number;
  outsideBytes: number;
  categories: Category[];
}

export interface ScanSummary {
  root: string;
  rootLabel: string;
  scannedAt: number;
  totalLogical: number;
  totalOnDisk: number;
  totalItems: number;
  permissionDenied: number;
  fdaNeeded: boolean;
  volume: VolumeInfo;
  overview: Overview;
}

/** Progress of a running scan; "starting" is the page's own value before the first event. */
export interface ScanProgress {
  filesSeen: number;
  bytesSeen: number;
  currentPath: string;
  phase: "starting" | "walking" | "aggregating" | "done" | string;
  permissionDenied: number;
}

export interface TreeNode {
  path: string;
  name: string;
  isDir: boolean;
  logicalSize: number;
  sizeOnDisk: number;
  itemCount: number;
  modified: number | null;
  childCount: number;
}

export interface StagedItem {
  path: string;
  name: string;
  sizeOnDisk: number;
  source: string;
}

export interface CategoryItems {
  id: string;
  title: string;
  detail: string;
  bucket: Bucket;
  color: string;
  sizeOnDisk: number;
  overviewSize: number;
  itemCount: number;
  items: TreeNode[];
}

export interface TrashFailure {
  path: string;
  error: string;
}

export interface TrashResult {
  removed: string[];
  failed: TrashFailure[];
  snapshot: ScanSummary | null;
  batchId: string | null;
  restorableCount: number;
}

export interface RestorableItem {
  originalPath: string;
  trashPath: string;
  name: string;
}

export interface CleanupBatch {
  id: string;
  at: number;
  bytes: number;
  items: RestorableItem[];
  restored: boolean;
  restoredCount: number;
}

export interface RestoreResult {
  batchId: string;
  restored: string[];
  failed: TrashFailure[];
}

export interface DuplicateFile {
  path: string;
  modified: number | null;
  role: "Kept" | "Extra";
}

export interface DuplicateGroup {
  hash: string;
  name: string;
  size: number;
  copies: number;
  files: DuplicateFile[];
}

export interface DuplicateReport {
  groups: DuplicateGroup[];
  extraBytes: number;
  fileCount: number;
  groupCount: number;
}

export interface AppInfo {
  name: string;
  path: string;
  version: string;
  bundleId: string;
  bundleBytes: number;
  containersBytes: number;
  preferencesBytes: number;
  otherBytes: number;
  totalBytes: number;
  cachePaths: string[];
  uninstallPaths: string[];
}

export interface UninstallResult {
  appName: string;
  removed: string[];
  failed: TrashFailure[];
  bytesHint: number;
}

export interface LoginItem {
  name: string;
  path: string;
  kind: string;
  enabled: boolean;
  allowed: boolean;
  source: "Background Items" | "Login Items" | "LaunchAgents" | string;
}

export interface SoftwareUpdate {
  name: string;
  version: string;
  sizeLabel: string;
  recommended: boolean;
  detail: string;
}

export interface SoftwareUpdateList {
  items: SoftwareUpdate[];
  checkedAt: number;
  message: string;
}

export interface ProcessRow {
  name: string;
  pid: number;
  cpu: number | null;
  mem: number;
  powerEst: number | null;
}

export interface BatteryInfo {
  percent: number | null;
  healthPercent: number | null;
  cycles: number | null;
  charging: boolean;
  timeLeftMins: number | null;
  topDrain: string;
}

export interface ListeningPort {
  port: number;
  process: string;
  pid: number;
  address: "all" | "local" | string;
}

export interface MonitorSample {
  healthScore: number;
  healthLabel: string;
  machine: string;
  uptimeSecs: number;
  cpuPercent: number | null;
  cpuCores: number;
  cpuHistory: (number | null)[];
  gpuPercent: number | null;
  gpuCores: number;
  memoryUsed: number;
  memoryTotal: number;
  memoryPressure: number | null;
  swapUsed: number;
  battery: BatteryInfo;
  diskTotal: number;
  diskAvailable: number;
  diskUsedPct: number | null;
  netDownBps: number;
  netUpBps: number;
  netHistoryDown: number[];
  fanRpm: number;
  fanLabel: string;
  processes: ProcessRow[];
  ports: ListeningPort[];
}

export type MediaKind = "photo" | "video" | "other";

export interface CompressItem {
  path: string;
  outPath: string | null;
  before: number;
  after: number;
  status: "compressed" | "kept" | "error";
  message: string;
}

export interface CompressResult {
  items: CompressItem[];
  savedBytes: number;
  beforeTotal: number;
  afterTotal: number;
  ffmpegAvailable: boolean;
}

export interface MediaStat {
  path: string;
  size: number;
  kind: MediaKind;
  name: string;
}

export interface ActivityEvent {
  id: string;
  kind: string;
  title: string;
  detail: string;
  bytes: number;
  at: number;
}

export interface WeeklyBucket {
  label: string;
  cleanupBytes: number;
  compressBytes: number;
  uninstallBytes: number;
}

export interface ActivitySummary {
  givenBack: number;
  givenBackLabel: string;
  monthDelta: number;
  cleanups: number;
  cleanupBytes: number;
  compressCount: number;
  compressBytes: number;
  scans: number;
  lastScanAt: number | null;
  weekly: WeeklyBucket[];
  events: ActivityEvent[];
}

export interface FolderSnap {
  path: string;
  name: string;
  sizeOnDisk: number;
  itemCount: number;
}

export interface TreeSnapshot {
  id: string;
  name: string;
  root: string;
  createdAt: number;
  totalOnDisk: number;
  folders: FolderSnap[];
}

export interface SnapshotDelta {
  path: string;
  name: string;
  before: number;
  after: number;
  delta: number;
}

export interface SnapshotComparison {
  aId: string;
  bId: string;
  grew: SnapshotDelta[];
  shrank: SnapshotDelta[];
}
