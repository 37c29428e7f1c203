// The Find view's rules, apart from the components: the kind chips, how a
// hit's path and tag are shown, the keyboard, and the search that runs while
// the user types.
import type { TreeNode } from "../../types";

/** The kind chips in order, with the word sent to find_files (null: no kind). */
export const FIND_KINDS: readonly { label: string; kind: string | null }[] = [
  { label: "All", kind: null },
  { label: "Documents", kind: "documents" },
  { label: "Images", kind: "images" },
  { label: "Videos", kind: "videos" },
  { label: "Archives", kind: "archives" },
  { label: "Code", kind: "code" },
  { label: "Folders", kind: "folders" },
];

export const FIND_LIMIT = 500;
export const DEBOUNCE_MS = 16;

/**
 * The path as the results show it: the scan root as "~", the pieces joined
 * with " › ". The root is replaced only as whole path components, so a root
 * of "/" or a sibling folder whose name merely begins like the root's last
 * folder keeps its own name.
 */
export function displayPath(path: string, root: string | null | undefined): string {
  let p = path;
  if (root && p.startsWith(root)) {
    const rest = p.slice(root.length);
    if (root.endsWith("/")) p = "~/" + rest;
    else if (rest === "" || rest.startsWith("/")) p = "~" + rest;
  }
  return p
    .split("/")
    .filter((piece) => piece !== "")
    .join(" › ");
}

/** "DIR" for a folder; else the text after the name's last "." in upper case; else none. */
export function hitTag(name: string, isDir: boolean): string | null {
  if (isDir) return "DIR";
  const dot = name.lastIndexOf(".");
  if (dot < 0) return null;
  return name.slice(dot + 1).toUpperCase();
}

export type FindKey = "down" | "up" | "open" | "clear" | "reveal" | "quicklook";

/** The keys the view takes, anywhere in it. The letter shortcuts go with Command or Control. */
export function findKey(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): FindKey | null {
  const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
  switch (e.key) {
    case "ArrowDown":
      return "down";
    case "ArrowUp":
      return "up";
    case "Enter":
      return "open";
    case "Escape":
      return "clear";
  }
  if (!mod) return null;
  const k = e.key.toLowerCase();
  if (k === "r") return "reveal";
  if (k === "y") return "quicklook";
  return null;
}

/** The cursor after an arrow key: never past the last result, never below 0. */
export function moveCursor(cursor: number, by: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(cursor + by, 0), count - 1);
}

/** The hit under the cursor, if any. */
export function hitAt(results: readonly TreeNode[], cursor: number): TreeNode | null {
  return cursor >= 0 && cursor < results.length ? results[cursor] : null;
}

/** The figure of "Across {n} items": the find index size, or the scan's item count when that is 0. */
export function acrossItems(indexSize: number, totalItems: number | undefined): number {
  return indexSize > 0 ? indexSize : (totalItems ?? 0);
}

/** The query and kind a list of results answers. */
export interface SearchedFor {
  query: string;
  kind: string | null;
}

export interface SearchAnswer extends SearchedFor {
  results: TreeNode[];
  /** Elapsed milliseconds, to the nearest integer; 0 for a blank query. */
  ms: number;
}

export interface SearcherDeps {
  search: (query: string, kind: string | null) => Promise<TreeNode[]>;
  /** Called only with the answer of the latest request. */
  apply: (answer: SearchAnswer) => void;
  /** Called when the latest request failed; nothing is applied then. */
  fail?: (request: SearchedFor) => void;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (t: unknown) => void;
}

/**
 * The search behind the box. Every change restarts a 16 ms timer; when it
 * fires the request takes the next number of the counter, and only the answer
 * of the latest number is applied, whatever order the answers come back in.
 * A failed search applies nothing; the latest one's failure is reported. `invalidate` makes every outstanding
 * answer stale (Escape, leaving the view).
 */
export function createSearcher(deps: SearcherDeps) {
  const now = deps.now ?? (() => performance.now());
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
  let timer: unknown = null;
  let latest = 0;

  const cancelTimer = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  const fire = (query: string, kind: string | null) => {
    timer = null;
    const id = ++latest;
    const start = now();
    if (query.trim() === "") {
      deps.apply({ query, kind, results: [], ms: 0 });
      return;
    }
    deps.search(query, kind).then(
      (results) => {
        if (id !== latest) return;
        deps.apply({ query, kind, results: Array.isArray(results) ? results : [], ms: Math.round(now() - start) });
      },
      () => {
        if (id === latest) deps.fail?.({ query, kind });
      },
    );
  };

  return {
    change(query: string, kind: string | null) {
      cancelTimer();
      timer = setTimer(() => fire(query, kind), DEBOUNCE_MS);
    },
    invalidate() {
      cancelTimer();
      latest += 1;
    },
    /** The number of the latest request (for tests and performance marks). */
    get latest() {
      return latest;
    },
  };
}

/** The height of one result row, in pixels; the list draws only the rows in sight. */
export const ROW_HEIGHT = 50;

/** The rows [start, end) to draw at a scroll position: those in sight and `overscan` more on each side. */
export function visibleRows(
  scrollTop: number,
  viewHeight: number,
  count: number,
  rowHeight = ROW_HEIGHT,
  overscan = 8,
): [number, number] {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewHeight)) / rowHeight);
  return [Math.max(0, first - overscan), Math.min(count, last + overscan)];
}

/** The scroll position that shows row `index` by its nearest edge; unchanged when it is already in sight. */
export function scrollToShow(index: number, scrollTop: number, viewHeight: number, rowHeight = ROW_HEIGHT): number {
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return scrollTop;
}

/** What the view may say about the results it lists. */
export interface FindClaims {
  /** "{n} results · {ms} ms" in the box. */
  stats: boolean;
  /** "No matches in the scan index." */
  noMatches: boolean;
  /** The header's note of what the listed results answer, when that is not the box's query. */
  note: string | null;
}

/**
 * The figures and "No matches" speak of the query in the box, so they show
 * only once an answer to exactly that query and kind is listed: not while it
 * is pending, and not over the results of an earlier query after it failed.
 * After a failure the earlier results stay, and the header says what they
 * answer.
 */
export function findClaims(box: SearchedFor, listed: SearchedFor | null, failed: boolean, count: number): FindClaims {
  const blank = box.query.trim() === "";
  const current = listed !== null && listed.query === box.query && listed.kind === box.kind;
  let note: string | null = null;
  if (!current && failed && listed !== null && listed.query.trim() !== "") {
    note = `for “${listed.query}”`;
    if (listed.kind !== box.kind) note += ` in ${FIND_KINDS.find((k) => k.kind === listed.kind)?.label ?? "All"}`;
  }
  return { stats: !blank && current, noMatches: !blank && current && count === 0, note };
}
