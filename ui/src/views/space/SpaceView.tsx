import { Folder } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import * as api from "../../commands";
import { formatCount, formatRelativeDate, formatSize, tildePath } from "../../format";
import { useScan } from "../../ScanProvider";
import type { ScanSummary, TreeNode } from "../../types";
import { useCommand } from "../shared/useCommand";
import { MapDrawing } from "./Maps";
import { CHIPS, folderTitle, LARGEST_LIMIT, volumeShare, type MapMode } from "./logic";

/** Where the space of the scanned folder goes: seven maps, the largest items and the inspector. */
export function SpaceView() {
  const { snapshot, scanning, spacePath, selected, setSpacePath, setSelected, startScan } = useScan();
  const [tab, setTab] = useState<"map" | "largest">("map");
  const [mode, setMode] = useState<MapMode>("treemap");
  // The children listed, with the folder they belong to: the title names that
  // folder, so a folder still loading, or one whose listing failed, never
  // stands over another folder's items.
  const [listing, setListing] = useState<{ folder: string | null; children: TreeNode[] }>({ folder: null, children: [] });
  const children = listing.children;
  const [largest, setLargest] = useState<TreeNode[]>([]);
  const [trail, setTrail] = useState<string[]>([]);
  const root = snapshot?.root ?? null;
  const shown = spacePath ?? root;
  const { latest } = useCommand(null);
  const selectedNow = useRef(selected);
  selectedNow.current = selected;

  useEffect(() => {
    if (snapshot && spacePath === null) setSpacePath(snapshot.root);
  }, [snapshot, spacePath, setSpacePath]);

  // On showing and whenever the folder, the selection or the result changes.
  useEffect(() => {
    if (!shown) return;
    const answer = latest("listing");
    (async () => {
      try {
        const kids = await answer(api.getChildren(shown));
        setListing({ folder: shown, children: kids });
        if (selectedNow.current === null && kids.length > 0) setSelected(kids[0]);
      } catch {
        // The view keeps what it showed.
      }
      try {
        setLargest(await answer(api.getLargest(LARGEST_LIMIT, false)));
      } catch {
        // As above.
      }
    })();
  }, [shown, selected, snapshot, setSelected, latest]);

  if (!snapshot && !scanning) {
    return (
      <div className="flex h-full items-center justify-center" data-testid="view" data-view="space">
        <button type="button" className="btn-primary px-4 py-2 text-body" onClick={() => startScan().catch(() => {})}>
          Scan Home to map space
        </button>
      </div>
    );
  }

  const open = (node: TreeNode) => {
    if (!node.isDir || !shown) return;
    setTrail((t) => [...t, shown]);
    setSpacePath(node.path);
    setSelected(node);
  };
  const up = () => {
    if (trail.length > 0) {
      setSpacePath(trail[trail.length - 1]);
      setTrail(trail.slice(0, -1));
    } else if (root) {
      setSpacePath(root);
    }
  };

  const titled = listing.folder ?? shown;
  const drawing: MapMode = tab === "largest" ? "topsizes" : mode;
  const items = tab === "largest" ? largest : children;

  return (
    <div className="flex h-full min-h-0" data-testid="view" data-view="space">
      <div className="flex min-w-0 flex-1 flex-col gap-3 p-5">
        <div className="flex items-center gap-3">
          {(trail.length > 0 || (shown !== null && shown !== root)) && (
            <button type="button" className="btn-secondary px-2.5 py-1 text-small" onClick={up}>
              ← Up
            </button>
          )}
          <h1 className="min-w-0 flex-1 truncate text-title font-semibold" data-testid="space-title">
            {titled ? folderTitle(titled, root) : "Space"}
          </h1>
          <div className="flex rounded-lg bg-chip p-0.5 text-small" role="tablist">
            {(["map", "largest"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                className={"rounded-md px-3 py-1 " + (tab === t ? "bg-surface font-medium shadow" : "text-muted")}
                onClick={() => {
                  setTab(t);
                  if (t === "largest") setMode("topsizes");
                }}
              >
                {t === "map" ? "Map" : "Largest"}
              </button>
            ))}
          </div>
        </div>
        {tab === "map" && (
          <div className="flex flex-wrap gap-1.5" data-testid="chips">
            {CHIPS.map((c) => (
              <button
                key={c.id}
                type="button"
                title={c.label}
                aria-pressed={mode === c.id}
                className={
                  "rounded-full px-3 py-1 text-small " + (mode === c.id ? "bg-btn text-btn-text" : "bg-chip text-fg hover:bg-hover")
                }
                onClick={() => {
                  setMode(c.id);
                  setTab("map");
                }}
              >
                {c.label}
              </button>
            ))}
          </div>
        )}
        <div className="panel min-h-0 flex-1 overflow-hidden" data-testid="map-area" data-mode={drawing}>
          <MapDrawing key={drawing} mode={drawing} items={items} selected={selected} onSelect={setSelected} onOpen={open} />
        </div>
      </div>
      <Inspector node={selected} snapshot={snapshot} />
    </div>
  );
}

function Inspector({ node, snapshot }: { node: TreeNode | null; snapshot: ScanSummary | null }) {
  const { stage } = useScan();
  return (
    <aside className="flex w-[280px] shrink-0 flex-col border-l border-border bg-surface p-5" data-testid="inspector">
      {node === null ? (
        <div className="text-body text-muted">Select a folder or file to inspect.</div>
      ) : (
        <>
          <div className="mb-3 flex h-10 w-10 items-center justify-center rounded-lg bg-chip text-accent">
            <Folder size={20} aria-hidden />
          </div>
          <div className="break-words text-heading font-semibold" data-testid="inspector-name">
            {node.name}
          </div>
          <div className="mt-0.5 break-all text-small text-muted" data-testid="inspector-path">
            {tildePath(node.path, snapshot?.root)}
          </div>
          <div className="mt-4 text-figure font-semibold" data-testid="inspector-size">
            {formatSize(node.sizeOnDisk)}
          </div>
          <dl className="mt-3 flex flex-col gap-2 text-body">
            <Pair label="Logical size" value={formatSize(node.logicalSize)} />
            <Pair label="Items" value={formatCount(node.itemCount)} />
            <Pair
              label={`Share of ${snapshot?.volume?.name || "disk"}`}
              value={volumeShare(node.sizeOnDisk, snapshot?.volume?.totalBytes ?? 0)}
            />
            <Pair label="Modified" value={formatRelativeDate(node.modified)} />
          </dl>
          <div className="flex-1" />
          <div className="mt-4 flex flex-col gap-2">
            <button
              type="button"
              className="btn-secondary px-3 py-2 text-body"
              onClick={() => {
                api.revealInFinder(node.path).catch(() => {});
              }}
            >
              Reveal in Finder
            </button>
            <button type="button" className="btn-primary px-3 py-2 text-body" onClick={() => stage(node.path, "space").catch(() => {})}>
              Add to Cleanup
            </button>
            <button
              type="button"
              className="py-1 text-body text-accent"
              onClick={() => {
                api.quickLook(node.path).catch(() => {});
              }}
            >
              Quick Look
            </button>
          </div>
        </>
      )}
    </aside>
  );
}

function Pair({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-2">
      <dt className="text-muted">{label}</dt>
      <dd className="text-right">{value}</dd>
    </div>
  );
}
