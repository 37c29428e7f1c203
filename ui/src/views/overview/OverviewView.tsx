import { ChevronRight, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import * as api from "../../commands";
import { formatCount, formatShare, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import { countRender } from "../../TestHook";
import type { Category, CategoryItems, ScanSummary } from "../../types";
import { CategoryScreen } from "./CategoryScreen";
import { Donut } from "./Donut";
import { checkedCategories, clearableIds, safeIds, sumSizes } from "../shared/categories";
import { donutCategories, donutCentre, foundSentence, progressLine, stagedSelectionMessage } from "./logic";

/** The start view: welcome, the running scan, the scan result, or one category's items. */
export function OverviewView() {
  const { snapshot, scanning, refreshSnapshot } = useScan();
  countRender("overview");
  const [open, setOpen] = useState<CategoryItems | null>(null);
  const [loading, setLoading] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // The checked categories: exactly the "safe" ones of each new result.
  const [checked, setChecked] = useState<Set<string>>(() => safeIds(snapshot?.overview));
  const [seenAt, setSeenAt] = useState(snapshot?.scannedAt);
  if (seenAt !== snapshot?.scannedAt) {
    setSeenAt(snapshot?.scannedAt);
    setChecked(safeIds(snapshot?.overview));
  }

  useEffect(() => {
    refreshSnapshot().catch(() => {});
  }, [refreshSnapshot]);

  const openCategory = async (c: Category) => {
    setMessage(null);
    setLoading(true);
    try {
      setOpen(await api.getCategoryItems(c.id));
    } catch (e) {
      setMessage(String(e));
    } finally {
      setLoading(false);
    }
  };

  let screen;
  if (!snapshot && !scanning) screen = <Welcome />;
  else if (scanning) screen = <Scanning />;
  else if (open) screen = <CategoryScreen category={open} onClose={() => (setOpen(null), setMessage(null))} />;
  else
    screen = (
      <Summary
        snapshot={snapshot!}
        checked={checked}
        setChecked={setChecked}
        loading={loading}
        message={message}
        setMessage={setMessage}
        onOpen={openCategory}
      />
    );
  return (
    <div className="h-full" data-testid="view" data-view="overview">
      {screen}
    </div>
  );
}

function Welcome() {
  const { startScan, pickAndScan } = useScan();
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center" data-testid="welcome">
      <h1 className="text-figure font-semibold">Quorvanta</h1>
      <p className="max-w-md text-body text-muted">
        Scan your Home folder to see what’s safe to clear, what is worth a look, and how space is used — locally,
        never uploaded.
      </p>
      <div className="flex gap-3">
        <button type="button" className="btn-primary px-4 py-2 text-body" onClick={() => startScan().catch(() => {})}>
          Scan Home
        </button>
        <button type="button" className="btn-secondary px-4 py-2 text-body" onClick={() => pickAndScan().catch(() => {})}>
          Choose folder…
        </button>
      </div>
    </div>
  );
}

/** Only this screen follows the progress events. */
function Scanning() {
  const { progress } = useScan();
  countRender("scanning");
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-testid="scanning">
      <div className="text-title font-semibold">Scanning…</div>
      <div className="text-body text-muted" data-testid="scan-progress">
        {progressLine(progress)}
      </div>
      <div className="w-full max-w-lg truncate text-small text-muted" data-testid="scan-path">
        {progress?.currentPath ?? ""}
      </div>
      <button
        type="button"
        className="mt-2 text-body underline"
        onClick={() => {
          api.cancelScan().catch(() => {});
        }}
      >
        Cancel
      </button>
    </div>
  );
}

function Summary({
  snapshot,
  checked,
  setChecked,
  loading,
  message,
  setMessage,
  onOpen,
}: {
  snapshot: ScanSummary;
  checked: Set<string>;
  setChecked: (update: Set<string> | ((prev: Set<string>) => Set<string>)) => void;
  loading: boolean;
  message: string | null;
  setMessage: (m: string | null) => void;
  onOpen: (c: Category) => void;
}) {
  const { scanning, startScan, stageAll, refreshStaged, setRoom } = useScan();
  const overview = snapshot.overview;
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);

  const selected = checkedCategories(overview, checked);
  const selection = sumSizes(selected);
  const centre = donutCentre(selection, overview.safeBytes);

  const toggle = (id: string) =>
    setChecked((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const stageSelection = async () => {
    if (selected.length === 0 || busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setMessage(null);
    try {
      const ok = await stageAll(selected.flatMap((c) => c.paths), "overview");
      await refreshStaged().catch(() => {});
      setMessage(stagedSelectionMessage(ok, selected.length));
      if (ok > 0) setRoom("cleanup");
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  };

  const bucket = (b: Category["bucket"]) => overview.categories.filter((c) => c.bucket === b);

  return (
    <div className="flex h-full min-h-0" data-testid="overview">
      <div className="flex min-w-0 flex-1 flex-col overflow-auto p-6">
        <div className="flex justify-end">
          <button
            type="button"
            className="btn-secondary flex items-center gap-1.5 px-3 py-1.5 text-small"
            title="Re-scan disk"
            disabled={scanning}
            onClick={() => startScan(snapshot.root).catch(() => {})}
          >
            <RefreshCw size={14} aria-hidden className={scanning ? "animate-spin" : ""} />
            Refresh
          </button>
        </div>
        <div className="flex flex-1 flex-col items-center justify-center gap-5 py-4 text-center">
          <Donut categories={donutCategories(overview)} size={centre.size} label={centre.label} />
          <p className="max-w-md text-heading" data-testid="found">
            {foundSentence(overview, selection, selected.length)}
          </p>
          {message !== null && (
            <p className="text-body text-muted" data-testid="message">
              {message}
            </p>
          )}
          <button
            type="button"
            className="btn-primary px-5 py-2.5 text-body"
            disabled={selection === 0 || busy}
            onClick={stageSelection}
            data-testid="stage-selection"
          >
            {busy ? "Staging…" : `Move ${formatSize(selection)} to Trash`}
          </button>
          {loading && <div className="text-small text-muted">Opening…</div>}
        </div>
      </div>
      <aside className="w-[360px] shrink-0 overflow-auto border-l border-border bg-surface p-4" data-testid="categories">
        <div className="mb-3 flex items-center gap-2 text-small">
          <span className="flex-1 text-muted" data-testid="selection-line">
            {formatCount(selected.length)} selected · {formatSize(selection)}
          </span>
          <button type="button" className="text-accent" onClick={() => setChecked(clearableIds(overview))}>
            All clearable
          </button>
          <button type="button" className="text-accent" onClick={() => setChecked(new Set())}>
            None
          </button>
        </div>
        <Section title={`Safe to clear (${formatSize(overview.safeBytes)})`} testId="safe">
          {bucket("safe").length === 0 && (
            <div className="px-2 py-2 text-small text-muted">Nothing obviously safe yet — try a broader scan.</div>
          )}
          {bucket("safe").map((c) => (
            <CategoryRow key={c.id} c={c} checked={checked.has(c.id)} onToggle={toggle} onOpen={onOpen} />
          ))}
        </Section>
        <Section title={`Worth a look (${formatSize(overview.worthBytes)})`} testId="worth">
          {bucket("worth").map((c) => (
            <CategoryRow key={c.id} c={c} checked={checked.has(c.id)} onToggle={toggle} onOpen={onOpen} />
          ))}
        </Section>
        <Section title={`Kept on your Mac (${formatSize(overview.keptBytes)})`} testId="kept">
          {bucket("kept").map((c) => (
            <CategoryRow key={c.id} c={c} kept onOpen={onOpen} />
          ))}
        </Section>
      </aside>
    </div>
  );
}

function Section({ title, testId, children }: { title: string; testId: string; children: React.ReactNode }) {
  return (
    <section className="mb-4" data-testid={`section-${testId}`}>
      <h2 className="mb-1 px-2 text-small font-semibold text-muted">{title}</h2>
      <div className="flex flex-col">{children}</div>
    </section>
  );
}

function CategoryRow({
  c,
  kept = false,
  checked = false,
  onToggle,
  onOpen,
}: {
  c: Category;
  kept?: boolean;
  checked?: boolean;
  onToggle?: (id: string) => void;
  onOpen: (c: Category) => void;
}) {
  const letter = Array.from(c.title)[0] ?? "";
  return (
    <div className="flex items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-hover" data-category={c.id}>
      {kept ? (
        <span
          className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-muted text-body font-semibold text-white"
          aria-hidden
        >
          {letter}
        </span>
      ) : (
        <input
          type="checkbox"
          aria-label={`Select ${c.title}`}
          checked={checked}
          onChange={() => onToggle?.(c.id)}
          className="shrink-0 accent-accent"
        />
      )}
      <button type="button" className="flex min-w-0 flex-1 items-center gap-2.5 text-left" onClick={() => onOpen(c)}>
        {!kept && (
          <span
            className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-small font-semibold text-white"
            style={{ background: c.color }}
            aria-hidden
          >
            {letter}
          </span>
        )}
        <span className="min-w-0 flex-1">
          <span className="block truncate text-body font-medium">{c.title}</span>
          <span className="block truncate text-tiny text-muted">{c.detail}</span>
        </span>
        <span className="shrink-0 text-right">
          <span className="block text-body">{formatSize(c.sizeOnDisk)}</span>
          <span className="block text-tiny text-muted">{formatShare(c.percentOfDisk)} of disk</span>
        </span>
        <ChevronRight size={14} className="shrink-0 text-muted" aria-hidden />
      </button>
    </div>
  );
}
