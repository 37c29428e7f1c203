// The Compress view's rules: which paths are media, how the list grows, the
// rows and totals shown before and after a run.

import { formatCount, formatSize, num } from "../../format";
import type { CompressItem } from "../../types";

export const PHOTO_EXTENSIONS = ["jpg", "jpeg", "png", "webp", "gif", "heic", "heif", "tif", "tiff", "bmp"] as const;
export const VIDEO_EXTENSIONS = ["mov", "mp4", "m4v", "mkv", "avi", "webm"] as const;
export const MEDIA_EXTENSIONS: readonly string[] = [...PHOTO_EXTENSIONS, ...VIDEO_EXTENSIONS];

export const DROP_NOTICE = "Drop photos or videos (jpg, png, heic, mov, mp4, …).";
export const FFMPEG_MISSING_NOTICE = "ffmpeg not found — photos still compress. Install ffmpeg for video: brew install ffmpeg";
export const PICKER_TITLE = "Add photos or videos";

/**
 * True when the path ends with "." and one of the extensions, ignoring case:
 * "photo.JPG" is one, "photojpg" is not.
 */
function endsWithExtension(path: string, extensions: readonly string[]): boolean {
  const lower = path.toLowerCase();
  return extensions.some((ext) => lower.endsWith(`.${ext}`));
}

export const isMedia = (path: string) => endsWithExtension(path, MEDIA_EXTENSIONS);
export const isVideo = (path: string) => endsWithExtension(path, VIDEO_EXTENSIONS);
export const isPhoto = (path: string) => endsWithExtension(path, PHOTO_EXTENSIONS);

export type AddOutcome = { kind: "none" } | { kind: "added"; list: string[] };

/** The list after adding paths: only media are taken, each path kept once at its first place. */
export function addPaths(list: readonly string[], incoming: readonly unknown[]): AddOutcome {
  const media = incoming.filter((p): p is string => typeof p === "string" && isMedia(p));
  if (media.length === 0) return { kind: "none" };
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of [...list, ...media]) {
    if (seen.has(p)) continue;
    seen.add(p);
    out.push(p);
  }
  return { kind: "added", list: out };
}

/** The last path component. */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const i = trimmed.lastIndexOf("/");
  return i < 0 ? trimmed : trimmed.slice(i + 1);
}

/** The badge of a row: the extension in upper case, at most 4 characters. */
export function extensionBadge(path: string): string {
  const name = baseName(path);
  const i = name.lastIndexOf(".");
  return i < 0 ? "" : Array.from(name.slice(i + 1).toUpperCase()).slice(0, 4).join("");
}

export interface Row {
  path: string;
  before: number;
  after: number;
  status: CompressItem["status"] | "pending" | string;
  message: string;
}

/** The results once a run finished, else one pending row per listed path. */
export function rowsOf(list: readonly string[], sizes: Readonly<Record<string, number>>, results: readonly CompressItem[] | null): Row[] {
  if (results) return results.map((r) => ({ path: r.path, before: num(r.before), after: num(r.after), status: r.status, message: r.message }));
  return list.map((path) => {
    const size = num(sizes[path]);
    return { path, before: size, after: size, status: "pending", message: "Ready to compress" };
  });
}

export interface Totals {
  before: number;
  after: number;
  saved: number;
}

export function totalsOf(rows: readonly Row[], hasResults: boolean): Totals {
  const before = rows.reduce((s, r) => s + r.before, 0);
  const after = hasResults ? rows.reduce((s, r) => s + r.after, 0) : before;
  return { before, after, saved: Math.max(0, before - after) };
}

/** The share saved, "-{p}%": (1 − after / before) × 100 to the nearest integer, 0 when before is 0. */
export function savedPercent(before: number, after: number): number {
  if (!(before > 0)) return 0;
  return Math.round((1 - after / before) * 100) || 0;
}

/** " · {v} videos, {p} photos", counted over the list by extension. */
export function kindCounts(list: readonly string[]): { videos: number; photos: number } {
  let videos = 0;
  let photos = 0;
  for (const p of list) {
    if (isVideo(p)) videos++;
    else if (isPhoto(p)) photos++;
  }
  return { videos, photos };
}

/** The header line: "{n} files", then " · {size} · {v} videos, {p} photos" for a list that is not empty. */
export function headerText(list: readonly string[], beforeBytes: number): string {
  const n = list.length;
  if (n === 0) return "0 files";
  const { videos, photos } = kindCounts(list);
  return `${formatCount(n)} files · ${formatSize(beforeBytes)} · ${formatCount(videos)} videos, ${formatCount(photos)} photos`;
}

/** After a run: the ffmpeg notice when the encoder is missing and a video was in the batch. */
export function noticeAfterRun(ffmpegAvailable: boolean, items: readonly CompressItem[]): string | null {
  return !ffmpegAvailable && items.some((i) => isVideo(i.path)) ? FFMPEG_MISSING_NOTICE : null;
}
