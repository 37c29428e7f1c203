import { describe, expect, it } from "vitest";
import type { AppInfo, LoginItem, SoftwareUpdate, SoftwareUpdateList } from "../../types";
import { barPercent } from "../shared/bars";
import {
  filterApps,
  initials,
  keepSelection,
  leftoversMessage,
  loginLine,
  pendingFigure,
  uninstallMessage,
  uninstallQuestion,
  updateLine,
} from "./logic";

const app = (name: string, path = `/Applications/${name}.app`) => ({ name, path }) as AppInfo;

describe("the list", () => {
  const apps = [app("Ärger Tool"), app("Notes"), app("NoteShelf"), app("Zed")];
  it.each([
    ["", ["Ärger Tool", "Notes", "NoteShelf", "Zed"]],
    ["note", ["Notes", "NoteShelf"]],
    ["SHELF", ["NoteShelf"]],
    ["ärger", ["Ärger Tool"]],
    ["xyz", []],
  ])("search %j", (search, names) => {
    expect(filterApps(apps, search).map((a) => a.name)).toEqual(names);
  });

  it.each([
    ["the same path stays selected", "/Applications/Zed.app", "Zed"],
    ["a selection that disappeared is replaced by the first", "/Applications/Gone.app", "Ärger Tool"],
    ["no previous selection: the first", null, "Ärger Tool"],
  ])("%s", (_, prev, name) => {
    expect(keepSelection(apps, prev)?.name).toBe(name);
  });
  it("an empty list selects nothing", () => expect(keepSelection([], "/x")).toBeNull());

  it.each([
    ["Notes", "NO"],
    ["x", "X"],
    ["ärger", "ÄR"],
    ["😀abc", "😀A"],
  ])("initials of %s: %s", (name, want) => expect(initials(name)).toBe(want));

  it.each([
    [50, 100, 50],
    [100, 100, 100],
    [1, 100, 4],
    [0, 0, 4],
    [3, 0, 100], // against 1 byte when the first app has none
  ])("bar of %s against %s: %s%%", (total, first, pct) => expect(barPercent(total, first)).toBe(pct));
});

describe("texts", () => {
  const u = (over: Partial<SoftwareUpdate>): SoftwareUpdate => ({
    name: "macOS 14.4",
    version: "",
    sizeLabel: "",
    recommended: false,
    detail: "macOS 14.4-23E214",
    ...over,
  });
  it.each([
    [u({ version: "23E214" }), "Version 23E214"],
    [u({}), "macOS 14.4-23E214"],
    [u({ version: "23E214", sizeLabel: "1.2GiB", recommended: true }), "Version 23E214 · 1.2GiB · Recommended"],
    [u({ recommended: true }), "macOS 14.4-23E214 · Recommended"],
  ])("update line %#", (item, line) => expect(updateLine(item)).toBe(line));

  const li = (path: string): LoginItem => ({ name: "Agent", path, kind: "launch agent", enabled: true, allowed: true, source: "LaunchAgents" });
  it("login item line, with and without a path", () => {
    expect(loginLine(li("/L/a.plist"))).toBe("launch agent · /L/a.plist · LaunchAgents");
    expect(loginLine(li(""))).toBe("launch agent · LaunchAgents");
  });

  it("the uninstall question and its answers", () => {
    expect(uninstallQuestion("Notes")).toBe(
      "Uninstall Notes completely?\n\nThis moves the app and its leftovers to Trash (recoverable).",
    );
    const r = { appName: "Notes", removed: ["/a", "/b"], failed: [], bytesHint: 1_500_000 };
    expect(uninstallMessage(r)).toBe("Moved 2 item(s) for Notes to Trash (1.5 MB).");
    expect(uninstallMessage({ ...r, failed: [{ path: "/c", error: "busy" }] })).toBe(
      "Moved 2 item(s) for Notes to Trash (1.5 MB).\n1 path(s) failed (permission or in use).",
    );
  });

  it.each([
    [2, 3, "Staged 1 leftover path for Notes. Open Cleanup to move them to Trash."],
    [0, 4, "Staged 4 leftover paths for Notes. Open Cleanup to move them to Trash."],
    [3, 3, "Staged 0 leftover paths for Notes. Open Cleanup to move them to Trash."],
    [5, 3, "Staged 0 leftover paths for Notes. Open Cleanup to move them to Trash."],
  ])("leftovers %s -> %s", (before, after, text) => expect(leftoversMessage(before, after, "Notes")).toBe(text));
});

describe("pending updates", () => {
  const list = (message: string, items = 0): SoftwareUpdateList => ({
    items: Array.from({ length: items }, (_, i) => ({ name: `u${i}`, version: "", sizeLabel: "", recommended: false, detail: "" })),
    checkedAt: 1,
    message,
  });
  // Only a check that ran can say how many updates there are.
  it.each([
    [true, list("Found 2 updates.", 2), "…"],
    [false, null, "—"],
    [false, list("Could not run Software Update."), "—"],
    [false, list("No new software available — your Mac is up to date."), "0"],
    [false, list("Checked Software Update — nothing actionable found."), "0"],
    [false, list("Found 1 update.", 1), "1"],
  ])("checking %s, %j -> %s", (checking, l, figure) => expect(pendingFigure(checking, l)).toBe(figure));
});
