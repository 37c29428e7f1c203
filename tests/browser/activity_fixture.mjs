// The data files the Activity view reads, written straight into the fixture
// home's data folder: the activity log and the cleanup batches.
import fs from "node:fs";
import path from "node:path";

export const dataDir = (home) => path.join(home, "Library/Application Support/Quorvanta");

let n = 0;
/** A well-formed id, different for every call. */
export function uuid() {
  n += 1;
  return `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
}

export const now = () => Math.floor(Date.now() / 1000);

export function event(kind, at, { title = kind, detail = "", bytes = 0 } = {}) {
  return { id: uuid(), kind, title, detail, bytes, at };
}

export function writeActivity(home, events, givenBackTotal = 0) {
  fs.mkdirSync(dataDir(home), { recursive: true });
  fs.writeFileSync(path.join(dataDir(home), "activity.json"), JSON.stringify({ events, givenBackTotal }, null, 2));
}

/** A batch of one item whose Trash copy really exists, so a restore can put it back. */
export function trashedBatch(home, name, at, bytes) {
  const trashPath = path.join(home, ".Trash", name);
  fs.mkdirSync(path.dirname(trashPath), { recursive: true });
  fs.writeFileSync(trashPath, "x");
  return {
    id: uuid(),
    at,
    bytes,
    items: [{ originalPath: path.join(home, "Documents", name), trashPath, name }],
    restored: false,
    restoredCount: 0,
  };
}

export function writeRestorable(home, batches) {
  fs.mkdirSync(dataDir(home), { recursive: true });
  fs.writeFileSync(path.join(dataDir(home), "restorable.json"), JSON.stringify({ batches }, null, 2));
}
