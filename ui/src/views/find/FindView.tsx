import { Eye, FolderOpen, Search, Trash2, X } from "lucide-react";
import { memo, startTransition, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as api from "../../commands";
import { formatCount, formatRelativeDate, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { TreeNode } from "../../types";
import { useCommand } from "../shared/useCommand";
import {
  FIND_KINDS,
  FIND_LIMIT,
  acrossItems,
  createSearcher,
  displayPath,
  findClaims,
  findKey,
  hitAt,
  hitTag,
  moveCursor,
  ROW_HEIGHT,
  scrollToShow,
  visibleRows,
  type SearchAnswer,
  type SearchedFor,
} from "./logic";

// Performance marks for the keystroke-to-paint benchmark: the change, the call
// and the paint of the answer that was applied.
const mark = (name: string) => {
  try {
    performance.mark(name);
  } catch {
    // Marks are a measuring aid only.
  }
};

function Key({ children }: { children: ReactNode }) {
  return (
    <span className="rounded-[5px] border border-border px-1.5 py-px font-mono text-[10px] text-fg">
      {children}
    </span>
  );
}

function RowButton({ label, title, icon, onClick }: { label: string; title?: string; icon: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      title={title ?? label}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      className="flex items-center gap-1 rounded-md bg-chip px-2 py-1 text-tiny font-medium hover:bg-hover"
    >
      {icon}
      {label}
    </button>
  );
}

interface RowEvents {
  select: (index: number) => void;
  open: (hit: TreeNode) => void;
  quickLook: (hit: TreeNode) => void;
  reveal: (hit: TreeNode) => void;
  stage: (hit: TreeNode) => void;
}

/** One hit. Its buttons exist on the cursor's row and while the pointer is over the row. */
const ResultRow = memo(function ResultRow({ hit, index, on, root, rows }: {
  hit: TreeNode;
  index: number;
  on: boolean;
  root: string;
  rows: RowEvents;
}) {
  // Placed by its index in the list's full height.
  const [hover, setHover] = useState(false);
  const tag = hitTag(hit.name, hit.isDir);
  return (
    <div
      data-testid="find-row"
      aria-selected={on}
      onClick={() => rows.select(index)}
      onDoubleClick={() => rows.open(hit)}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT }}
      className={
        "absolute inset-x-0 flex cursor-default items-center gap-3 border-b border-border/50 px-4 " +
        (on ? "bg-accent-soft" : "hover:bg-hover")
      }
    >
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-body font-medium" data-testid="find-name">
            {hit.name}
          </span>
          {tag !== null && (
            <span className="shrink-0 rounded bg-[#e8f0fe] px-1.5 py-px text-[10px] font-semibold text-[#007aff]" data-testid="find-tag">
              {tag}
            </span>
          )}
        </div>
        <div className="truncate text-tiny text-muted" data-testid="find-path" title={hit.path}>
          {displayPath(hit.path, root)}
        </div>
      </div>
      {(on || hover) && (
        <div className="flex shrink-0 items-center gap-1">
          <RowButton label="Open" icon={<FolderOpen size={12} aria-hidden />} onClick={() => rows.open(hit)} />
          <RowButton label="Quick Look ⌘Y" icon={<Eye size={12} aria-hidden />} onClick={() => rows.quickLook(hit)} />
          <RowButton label="Reveal ⌘R" icon={<FolderOpen size={12} aria-hidden />} onClick={() => rows.reveal(hit)} />
          <RowButton label="Stage for cleanup" icon={<Trash2 size={12} aria-hidden />} onClick={() => rows.stage(hit)} />
        </div>
      )}
      <span className="w-[70px] shrink-0 text-right text-small tabular-nums">{formatSize(hit.sizeOnDisk)}</span>
      <span className="w-[90px] shrink-0 text-right text-small text-muted">{formatRelativeDate(hit.modified)}</span>
    </div>
  );
});

export function FindView() {
  const { snapshot, stage } = useScan();
  const [query, setQuery] = useState("");
  const [kindIndex, setKindIndex] = useState(0);
  const [results, setResults] = useState<TreeNode[]>([]);
  const [cursor, setCursor] = useState(0);
  const [ms, setMs] = useState(0);
  // The query and kind the listed results answer (none before the first answer),
  // and whether the latest search failed.
  const [listedFor, setListedFor] = useState<SearchedFor | null>(null);
  const [failed, setFailed] = useState(false);
  const [indexSize, setIndexSize] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const painted = useRef(false);
  const { latest } = useCommand(null);

  const searcher = useMemo(
    () =>
      createSearcher({
        search: (q, kind) => {
          mark("qv-find-call");
          return api.findFiles(q, FIND_LIMIT, kind);
        },
        // A new list renders as a transition, so typing in the box is never held up by it.
        apply: ({ query: q, kind, results: r, ms: took }: SearchAnswer) => {
          startTransition(() => {
            painted.current = false;
            setResults(r);
            setMs(took);
            setCursor(0);
            setListedFor({ query: q, kind });
            setFailed(false);
          });
        },
        // The results stay; what they answer is shown with them (findClaims).
        fail: () => setFailed(true),
      }),
    [],
  );

  // The searches of a view that was left are never applied.
  useEffect(() => () => searcher.invalidate(), [searcher]);

  useEffect(() => {
    if (!snapshot) return;
    latest("count")(api.findIndexCount()).then(setIndexSize, () => {});
  }, [snapshot, latest]);

  useEffect(() => {
    mark("qv-find-change");
    setFailed(false);
    searcher.change(query, FIND_KINDS[kindIndex].kind);
  }, [query, kindIndex, searcher]);

  useEffect(() => {
    if (snapshot) input.current?.focus();
  }, [snapshot]);

  // The list's height decides how many rows are drawn.
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setView({ top: el.scrollTop, height: el.clientHeight }));
    ro.observe(el);
    return () => ro.disconnect();
  }, [snapshot]);

  // The row under the cursor stays in sight after every move and every new list.
  useEffect(() => {
    const el = list.current;
    if (el) {
      const top = scrollToShow(cursor, el.scrollTop, el.clientHeight);
      if (top !== el.scrollTop) el.scrollTop = top;
    }
    if (!painted.current) {
      painted.current = true;
      // After the next frame's paint.
      requestAnimationFrame(() => setTimeout(() => mark("qv-find-painted"), 0));
    }
  }, [cursor, results]);

  const current = hitAt(results, cursor);
  const act = {
    open: (h: TreeNode | null) => h && api.openPath(h.path).catch(() => {}),
    reveal: (h: TreeNode | null) => h && api.revealInFinder(h.path).catch(() => {}),
    quickLook: (h: TreeNode | null) => h && api.quickLook(h.path).catch(() => {}),
    stage: (h: TreeNode) => stage(h.path, "find").catch(() => {}),
  };

  // What the rows call, stable across renders so that a cursor move redraws only the two rows it touches.
  const latestAct = useRef(act);
  latestAct.current = act;
  const rowEvents = useMemo<RowEvents>(
    () => ({
      select: (i) => setCursor(i),
      open: (h) => latestAct.current.open(h),
      quickLook: (h) => latestAct.current.quickLook(h),
      reveal: (h) => latestAct.current.reveal(h),
      stage: (h) => latestAct.current.stage(h),
    }),
    [],
  );

  const clear = () => {
    searcher.invalidate();
    setQuery("");
    setResults([]);
    setMs(0);
    setCursor(0);
    setListedFor({ query: "", kind: FIND_KINDS[kindIndex].kind });
    setFailed(false);
    input.current?.focus();
  };

  // The keyboard, anywhere in the view (the view itself or nothing focused).
  // Each key the view takes is kept from the browser engine, and while the
  // view is shown Command-R or Control-R never reloads the page, wherever the
  // focus is.
  const root = useRef<HTMLDivElement>(null);
  const keys = useRef({ results, cursor, current, act, clear });
  keys.current = { results, cursor, current, act, clear };
  useEffect(() => {
    if (!snapshot) return;
    const onKey = (e: KeyboardEvent) => {
      const k = findKey(e);
      if (!k) return;
      const target = e.target as Node | null;
      const inView = !target || target === document.body || target === document.documentElement || !!root.current?.contains(target);
      if (!inView) {
        if (k === "reveal") e.preventDefault();
        return;
      }
      e.preventDefault();
      const s = keys.current;
      switch (k) {
        case "down":
          setCursor(moveCursor(s.cursor, 1, s.results.length));
          break;
        case "up":
          setCursor(moveCursor(s.cursor, -1, s.results.length));
          break;
        case "open":
          s.act.open(s.current);
          break;
        case "reveal":
          s.act.reveal(s.current);
          break;
        case "quicklook":
          s.act.quickLook(s.current);
          break;
        case "clear":
          s.clear();
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [snapshot]);

  if (!snapshot) {
    return (
      <div className="flex h-full items-center justify-center p-8 text-body text-muted" data-testid="view">
        Scan first to build the in-memory find index.
      </div>
    );
  }

  const claims = findClaims({ query, kind: FIND_KINDS[kindIndex].kind }, listedFor, failed, results.length);
  const [first, last] = visibleRows(view.top, view.height, results.length);
  return (
    <div ref={root} tabIndex={-1} className="flex h-full flex-col gap-3 p-6 outline-none" data-testid="view">
      <div className="panel flex items-center gap-2 rounded-full px-4 py-2.5">
        <Search size={16} className="shrink-0 text-muted" aria-hidden />
        <input
          ref={input}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder="Search files and folders"
          aria-label="Search files and folders"
          spellCheck={false}
          autoComplete="off"
          className="min-w-0 flex-1 bg-transparent text-heading outline-none placeholder:text-muted"
        />
        {claims.stats && (
          <span className="shrink-0 text-small text-muted tabular-nums" data-testid="find-stats">
            {formatCount(results.length)} results · {ms} ms
          </span>
        )}
        {query !== "" && (
          <button
            type="button"
            aria-label="Clear"
            title="Clear"
            onClick={clear}
            className="shrink-0 rounded-full p-0.5 text-muted hover:bg-hover"
          >
            <X size={14} aria-hidden />
          </button>
        )}
      </div>

      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-tiny text-muted">
        <span>
          <Key>↑↓</Key> Move
        </span>
        <span>
          <Key>↵</Key> Open
        </span>
        <span>
          <Key>⌘R</Key> Reveal
        </span>
        <span>
          <Key>⌘Y</Key> Quick Look
        </span>
        <span>
          <Key>esc</Key> Clear
        </span>
        <span>
          Tip: <code className="rounded bg-chip px-1 font-mono text-fg">ext:pdf</code>
        </span>
      </div>

      <div className="flex items-center gap-1.5">
        {FIND_KINDS.map((k, i) => (
          <button
            key={k.label}
            type="button"
            aria-pressed={i === kindIndex}
            onClick={() => setKindIndex(i)}
            className={
              "rounded-full px-3 py-1 text-small font-medium " +
              (i === kindIndex ? "bg-btn text-btn-text" : "bg-chip hover:bg-hover")
            }
          >
            {k.label}
          </button>
        ))}
        <span className="ml-auto text-small text-muted" data-testid="find-across">
          Across {formatCount(acrossItems(indexSize, snapshot.totalItems))} items
        </span>
      </div>

      <div className="panel flex min-h-0 flex-1 flex-col overflow-hidden">
        <div className="flex items-center justify-between border-b border-border px-4 py-2 text-small text-muted">
          <span>
            Results <span className="tabular-nums">{formatCount(results.length)}</span>
            {claims.note !== null && <span data-testid="find-listed-for"> {claims.note}</span>}
          </span>
          <span>Sort: Best match</span>
        </div>
        <div
          ref={list}
          onScroll={(e) => setView({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
          className="min-h-0 flex-1 overflow-auto"
          data-testid="find-results"
        >
          {claims.noMatches && (
            <div className="px-4 py-8 text-center text-body text-muted">No matches in the scan index.</div>
          )}
          <div className="relative" style={{ height: results.length * ROW_HEIGHT }}>
            {results.slice(first, last).map((hit, k) => {
              const i = first + k;
              return (
                <ResultRow key={`${i}:${hit.path}`} hit={hit} index={i} on={i === cursor} root={snapshot.root} rows={rowEvents} />
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}
