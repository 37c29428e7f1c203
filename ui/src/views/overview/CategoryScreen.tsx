import { ChevronLeft, ChevronRight, FolderOpen, Plus } from "lucide-react";
import { useRef, useState } from "react";
import * as api from "../../commands";
import { formatCount, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { CategoryItems, TreeNode } from "../../types";
import { categoryHeader } from "./logic";

/** One category's items, and the folders opened inside it. */
export function CategoryScreen({ category, onClose }: { category: CategoryItems; onClose: () => void }) {
  const { stage, stageAll, refreshStaged, setRoom } = useScan();
  const [trail, setTrail] = useState<string[]>([]);
  const [listing, setListing] = useState<TreeNode[] | null>(null);
  const [checked, setChecked] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const [message, setMessage] = useState<string | null>(null);

  const shown = trail.length > 0 && listing ? listing : category.items;
  const { title, subtitle, total } = categoryHeader(category, trail, shown);

  const back = async () => {
    if (trail.length === 0) {
      onClose();
      return;
    }
    const next = trail.slice(0, -1);
    setTrail(next);
    setChecked([]);
    if (next.length === 0) {
      setListing(null);
      return;
    }
    try {
      setListing(await api.getChildren(next[next.length - 1]));
    } catch (e) {
      setMessage(String(e));
    }
  };

  const openFolder = async (node: TreeNode) => {
    setLoading(true);
    try {
      const children = await api.getChildren(node.path);
      setTrail((t) => [...t, node.path]);
      setListing(children);
      setChecked([]);
    } catch (e) {
      setMessage(String(e));
    } finally {
      setLoading(false);
    }
  };

  const toggle = (path: string) =>
    setChecked((c) => (c.includes(path) ? c.filter((p) => p !== path) : [...c, path]));

  const stageBatch = async (paths: string[], text: (ok: number) => string) => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      const ok = await stageAll(paths, "overview");
      await refreshStaged().catch(() => {});
      setChecked([]);
      setMessage(text(ok));
      setRoom("cleanup");
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const addOne = async (node: TreeNode) => {
    try {
      await stage(node.path, "overview");
      setMessage(`Staged ${node.name} for Cleanup`);
    } catch (e) {
      setMessage(String(e));
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="category">
      <header className="flex items-start gap-3 border-b border-border px-6 py-4">
        <button type="button" className="btn-secondary flex shrink-0 items-center gap-1 px-2.5 py-1.5 text-small" onClick={back}>
          <ChevronLeft size={14} aria-hidden />
          {trail.length > 0 ? "Back" : "Overview"}
        </button>
        <div className="min-w-0 flex-1">
          <h1 className="truncate text-title font-semibold" data-testid="category-title">
            {title}
          </h1>
          <div className="truncate text-small text-muted" data-testid="category-subtitle">
            {subtitle}
          </div>
        </div>
        <div className="shrink-0 text-right">
          <div className="text-heading font-semibold" data-testid="category-total">
            {formatSize(total)}
          </div>
          <div className="text-small text-muted">{formatCount(shown.length)} items</div>
        </div>
      </header>
      {message !== null && (
        <div className="px-6 pt-3 text-body text-muted" data-testid="message">
          {message}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-auto px-4 py-2" data-testid="items">
        {loading ? (
          <div className="p-4 text-body text-muted">Loading…</div>
        ) : shown.length === 0 ? (
          <div className="p-4 text-body text-muted">No items to show in this category.</div>
        ) : (
          shown.map((node) => (
            <div key={node.path} className="flex items-center gap-3 rounded-lg px-2 py-1.5 hover:bg-hover" data-item={node.path}>
              <input
                type="checkbox"
                aria-label={`Select ${node.name}`}
                checked={checked.includes(node.path)}
                onChange={() => toggle(node.path)}
                className="shrink-0 accent-accent"
              />
              <div
                className={"min-w-0 flex-1 " + (node.isDir ? "cursor-pointer" : "")}
                onClick={node.isDir ? () => openFolder(node) : undefined}
              >
                <div className="truncate text-body font-medium">{node.name}</div>
                <div className="truncate text-tiny text-muted">{node.path}</div>
              </div>
              <div className="shrink-0 text-body">{formatSize(node.sizeOnDisk)}</div>
              <button
                type="button"
                title="Reveal in Finder"
                aria-label="Reveal in Finder"
                className="rounded-md p-1 text-muted hover:bg-chip"
                onClick={() => {
                  api.revealInFinder(node.path).catch(() => {});
                }}
              >
                <FolderOpen size={15} aria-hidden />
              </button>
              <button
                type="button"
                title="Add to Cleanup"
                aria-label="Add to Cleanup"
                className="rounded-md p-1 text-muted hover:bg-chip"
                onClick={() => addOne(node)}
              >
                <Plus size={15} aria-hidden />
              </button>
              {node.isDir ? (
                <button
                  type="button"
                  aria-label="Open folder"
                  className="rounded-md p-1 text-muted hover:bg-chip"
                  onClick={() => openFolder(node)}
                >
                  <ChevronRight size={15} aria-hidden />
                </button>
              ) : (
                <span className="w-[23px] shrink-0" />
              )}
            </div>
          ))
        )}
      </div>
      <footer className="flex items-center justify-end gap-2 border-t border-border px-6 py-3">
        <button
          type="button"
          className="btn-secondary px-3 py-1.5 text-small"
          disabled={checked.length === 0}
          onClick={() => setChecked([])}
        >
          Uncheck all
        </button>
        <button
          type="button"
          className="btn-secondary px-3 py-1.5 text-small disabled:opacity-40"
          disabled={checked.length === 0 || busy}
          onClick={() => stageBatch(checked, (n) => `Staged ${formatCount(n)} checked item(s)`)}
        >
          Stage all checked{checked.length > 0 ? ` (${formatCount(checked.length)})` : ""}
        </button>
        <button
          type="button"
          className="btn-primary px-3 py-1.5 text-small"
          disabled={busy}
          onClick={() => stageBatch(shown.map((n) => n.path), (n) => `Staged ${formatCount(n)} items`)}
        >
          Stage all listed
        </button>
      </footer>
    </div>
  );
}
