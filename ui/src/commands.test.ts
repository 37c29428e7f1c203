import { beforeEach, describe, expect, it, vi } from "vitest";
import * as commands from "./commands";

type Call = { cmd: string; args: unknown };
let calls: Call[] = [];
let answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null);
const listens: string[] = [];
const unlistens: [string, number][] = [];

beforeEach(() => {
  calls = [];
  answer = () => Promise.resolve(null);
  listens.length = 0;
  unlistens.length = 0;
  (globalThis as { window?: unknown }).window = {
    __QUORVANTA__: {
      invoke: (cmd: string, args: unknown) => {
        calls.push({ cmd, args });
        return answer(cmd);
      },
      listen: (event: string) => {
        listens.push(event);
        return Promise.resolve(listens.length);
      },
      unlisten: (event: string, id: number) => void unlistens.push([event, id]),
    },
  };
});

const w = commands as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;

// wrapper, its arguments, the command and the argument object it must send
const TABLE: [string, unknown[], string, Record<string, unknown>][] = [
  ["getHomePath", [], "get_home_path", {}],
  ["checkFda", [], "check_fda", {}],
  ["openFdaSettings", [], "open_fda_settings", {}],
  ["getSnapshot", [], "get_snapshot", {}],
  ["isScanning", [], "is_scanning", {}],
  ["cancelScan", [], "cancel_scan", {}],
  ["startScan", [], "start_scan", { path: null }],
  ["startScan", ["/Users/alice/Pictures"], "start_scan", { path: "/Users/alice/Pictures" }],
  ["getChildren", ["/a"], "get_children", { path: "/a" }],
  ["getNode", ["/a"], "get_node", { path: "/a" }],
  ["getLargest", [], "get_largest", { limit: 100, dirsOnly: false }],
  ["getLargest", [20, true], "get_largest", { limit: 20, dirsOnly: true }],
  ["findFiles", ["cat"], "find_files", { query: "cat", limit: 500, kind: null }],
  ["findFiles", ["cat", 50, "image"], "find_files", { query: "cat", limit: 50, kind: "image" }],
  ["findIndexCount", [], "find_index_count", {}],
  ["openPath", ["/a"], "open_path", { path: "/a" }],
  ["getStaged", [], "get_staged", {}],
  ["stagePath", ["/a"], "stage_path", { path: "/a", source: "manual" }],
  ["stagePath", ["/a", "find"], "stage_path", { path: "/a", source: "find" }],
  ["unstagePath", ["/a"], "unstage_path", { path: "/a" }],
  ["unstageAll", [], "unstage_all", {}],
  ["moveStagedToTrash", [], "move_staged_to_trash", {}],
  ["remeasureStaged", [], "remeasure_staged", {}],
  ["stageSafeClear", [], "stage_safe_clear", {}],
  ["getCategoryItems", ["caches"], "get_category_items", { categoryId: "caches" }],
  ["movePathsToTrash", [["/a", "/b"]], "move_paths_to_trash", { paths: ["/a", "/b"] }],
  ["listRestorable", [], "list_restorable", {}],
  ["latestRestorable", [], "latest_restorable", {}],
  ["restoreCleanup", [], "restore_cleanup", { batchId: null }],
  ["restoreCleanup", ["b-1"], "restore_cleanup", { batchId: "b-1" }],
  ["revealInFinder", ["/a"], "reveal_in_finder", { path: "/a" }],
  ["quickLook", ["/a"], "quick_look", { path: "/a" }],
  ["findDuplicates", [], "find_duplicates", { minSize: 65536, limit: 200 }],
  ["findDuplicates", [1, 2], "find_duplicates", { minSize: 1, limit: 2 }],
  ["listApps", [], "list_apps", {}],
  ["listLoginItems", [], "list_login_items", {}],
  ["openLoginItemsSettings", [], "open_login_items_settings", {}],
  ["listSoftwareUpdates", [], "list_software_updates", {}],
  ["openSoftwareUpdateSettings", [], "open_software_update_settings", {}],
  ["uninstallApp", ["/Applications/A.app"], "uninstall_app", { path: "/Applications/A.app" }],
  ["stageAppLeftovers", ["/Applications/A.app"], "stage_app_leftovers", { path: "/Applications/A.app" }],
  ["getVolume", [], "get_volume", { path: null }],
  ["getVolume", ["/a"], "get_volume", { path: "/a" }],
  ["getMonitor", [], "get_monitor", {}],
  ["stopProcess", [4242], "stop_process", { pid: 4242 }],
  [
    "compressFiles",
    [["/a.jpg"], "balanced", "same", true],
    "compress_files",
    { paths: ["/a.jpg"], videoQuality: "balanced", photoFormat: "same", keepOriginals: true },
  ],
  ["compressStatPaths", [["/a.jpg"]], "compress_stat_paths", { paths: ["/a.jpg"] }],
  ["compressFfmpegAvailable", [], "compress_ffmpeg_available", {}],
  ["activitySummary", [], "activity_summary", {}],
  ["listSnapshots", [], "list_snapshots", {}],
  ["saveSnapshot", [], "save_snapshot", { name: null }],
  ["saveSnapshot", ["before"], "save_snapshot", { name: "before" }],
  ["compareSnapshots", ["x", "y"], "compare_snapshots", { aId: "x", bId: "y" }],
  ["compareSnapshotToCurrent", ["x"], "compare_snapshot_to_current", { snapId: "x" }],
];

describe("command wrappers", () => {
  it.each(TABLE)("%s(%j) calls %s with %j", async (name, args, cmd, sent) => {
    await w[name](...args);
    expect(calls).toHaveLength(1);
    expect(calls[0].cmd).toBe(cmd);
    // Same keys, same order, same values.
    expect(JSON.stringify(calls[0].args)).toBe(JSON.stringify(sent));
  });

  it("are exactly the 46 wrappers and three subscriptions, and copy_path has none", () => {
    const wrappers = new Set(TABLE.map((t) => t[0]));
    expect(wrappers.size).toBe(46);
    const exported = Object.keys(commands).filter((k) => !k.startsWith("onScan"));
    expect(exported.sort()).toEqual([...wrappers].sort());
    expect(Object.keys(commands).filter((k) => k.startsWith("onScan")).sort()).toEqual([
      "onScanComplete",
      "onScanError",
      "onScanProgress",
    ]);
    expect(TABLE.some((t) => t[2] === "copy_path")).toBe(false);
  });

  it("resolve with the answer and reject with the plain error text", async () => {
    answer = (cmd) => (cmd === "get_home_path" ? Promise.resolve("/Users/alice") : Promise.reject("No current scan"));
    await expect(commands.getHomePath()).resolves.toBe("/Users/alice");
    await expect(commands.compareSnapshotToCurrent("x")).rejects.toBe("No current scan");
  });

  it("subscribe to the three scan events and end each subscription once", async () => {
    const h = vi.fn();
    const ends = [await commands.onScanProgress(h), await commands.onScanComplete(h), await commands.onScanError(h)];
    expect(listens).toEqual(["scan-progress", "scan-complete", "scan-error"]);
    ends.forEach((end) => {
      end();
      end();
    });
    expect(unlistens).toEqual([
      ["scan-progress", 1],
      ["scan-complete", 2],
      ["scan-error", 3],
    ]);
  });

  it("check list, count and yes/no answers as they arrive", async () => {
    const cases: [() => Promise<unknown>, unknown, unknown][] = [
      [() => commands.getChildren("/a"), null, []],
      [() => commands.listApps(), { apps: [] }, []],
      [() => commands.stageAppLeftovers("/A.app"), "3", []],
      [() => commands.listLoginItems(), [{ name: "Updater" }], [{ name: "Updater" }]],
      [() => commands.findIndexCount(), null, 0],
      [() => commands.findIndexCount(), "12", 0],
      [() => commands.findIndexCount(), 12, 12],
      [() => commands.compressFfmpegAvailable(), "yes", false],
      [() => commands.compressFfmpegAvailable(), true, true],
      [() => commands.isScanning(), null, false],
    ];
    for (const [call, sent, arrives] of cases) {
      answer = () => Promise.resolve(sent);
      await expect(call()).resolves.toEqual(arrives);
    }
  });
});
