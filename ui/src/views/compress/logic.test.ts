import { describe, expect, it } from "vitest";
import type { CompressItem } from "../../types";
import {
  addPaths,
  baseName,
  extensionBadge,
  isMedia,
  headerText,
  kindCounts,
  noticeAfterRun,
  rowsOf,
  savedPercent,
  totalsOf,
} from "./logic";

describe("accepted paths", () => {
  it.each([
    ["/u/photo.jpg", true],
    ["/u/photo.JPEG", true],
    ["/u/clip.MoV", true],
    ["/u/a.tar.webm", true],
    ["/u/photojpg", false], // the extension counts only after a "."
    ["/u/jpg", false],
    ["/u/notes.txt", false],
    ["/u/photo.jpg.txt", false],
    ["/u/.heic", true],
  ])("%s: %s", (path, ok) => expect(isMedia(path)).toBe(ok));
});

describe("adding paths", () => {
  it("takes only media, keeps each path once at its first place", () => {
    expect(addPaths(["/a.jpg"], ["/n.txt", "/b.png", "/a.jpg", "/b.png", "/c.mov"])).toEqual({
      kind: "added",
      list: ["/a.jpg", "/b.png", "/c.mov"],
    });
  });

  it("nothing that is media leaves the list alone", () => {
    expect(addPaths(["/a.jpg"], ["/n.txt", "/photojpg", 5])).toEqual({ kind: "none" });
    expect(addPaths([], [])).toEqual({ kind: "none" });
  });

  it("adding the same photo twice lists it once", () => {
    const first = addPaths([], ["/p.jpg"]);
    expect(first.kind === "added" && addPaths(first.list, ["/p.jpg"])).toEqual({ kind: "added", list: ["/p.jpg"] });
  });
});

describe("rows and totals", () => {
  const sizes = { "/a.jpg": 1000, "/b.mov": 3000 };
  const result = (path: string, before: number, after: number, status: CompressItem["status"]): CompressItem => ({
    path,
    outPath: null,
    before,
    after,
    status,
    message: "",
  });

  it("pending rows use the stored sizes as before and after", () => {
    const rows = rowsOf(["/a.jpg", "/b.mov", "/c.png"], sizes, null);
    expect(rows.map((r) => [r.before, r.after, r.status, r.message])).toEqual([
      [1000, 1000, "pending", "Ready to compress"],
      [3000, 3000, "pending", "Ready to compress"],
      [0, 0, "pending", "Ready to compress"],
    ]);
    expect(totalsOf(rows, false)).toEqual({ before: 4000, after: 4000, saved: 0 });
  });

  it("results replace the rows; saved is never below 0", () => {
    const rows = rowsOf(["/a.jpg"], sizes, [result("/a.jpg", 1000, 400, "compressed"), result("/b.mov", 3000, 3500, "error")]);
    expect(totalsOf(rows, true)).toEqual({ before: 4000, after: 3900, saved: 100 });
    expect(totalsOf(rowsOf([], {}, [result("/x.png", 10, 20, "kept")]), true)).toEqual({ before: 10, after: 20, saved: 0 });
  });

  it.each([
    [1000, 400, 60],
    [1000, 1000, 0],
    [0, 0, 0],
    [3, 2, 33],
  ])("before %s after %s saves %s%%", (before, after, p) => expect(savedPercent(before, after)).toBe(p));
});

describe("names, badges, counts and the ffmpeg notice", () => {
  it("name and badge", () => {
    expect(baseName("/Users/alice/Pictures/IMG_1.heic")).toBe("IMG_1.heic");
    expect(extensionBadge("/u/IMG_1.heic")).toBe("HEIC");
    expect(extensionBadge("/u/movie.webmx.jpeg")).toBe("JPEG");
    expect(extensionBadge("/u/a.tiff")).toBe("TIFF");
  });

  it("videos and photos", () => {
    expect(kindCounts(["/a.jpg", "/b.MOV", "/c.mp4", "/d.png"])).toEqual({ videos: 2, photos: 2 });
  });

  it.each([
    ["of nothing", [], 0, "0 files"],
    ["of two", ["/a.jpg", "/b.MOV"], 1500, "2 files · 1.5 KB · 1 videos, 1 photos"],
    ["of 1,201", [...Array.from({ length: 1200 }, (_, i) => `/p${i}.heic`), "/v.mp4"], 2.5e9, "1,201 files · 2.5 GB · 1 videos, 1,200 photos"],
  ])("header %s", (_what, list, before, text) => expect(headerText(list, before)).toBe(text));

  it("the notice only without the encoder and with a video", () => {
    const item = (path: string): CompressItem => ({ path, outPath: null, before: 1, after: 1, status: "error", message: "" });
    expect(noticeAfterRun(false, [item("/a.jpg"), item("/b.mov")])).toMatch(/^ffmpeg not found/);
    expect(noticeAfterRun(false, [item("/a.jpg")])).toBeNull();
    expect(noticeAfterRun(true, [item("/b.mov")])).toBeNull();
  });
});
