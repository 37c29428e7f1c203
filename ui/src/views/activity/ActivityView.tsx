import { useCallback, useEffect, useState, type ReactNode } from "react";
import { activitySummary, compareSnapshotToCurrent, listRestorable, listSnapshots, restoreCleanup, saveSnapshot } from "../../commands";
import { formatRelativeDate, formatSize, num } from "../../format";
import type { ActivityEvent, ActivitySummary, CleanupBatch, SnapshotComparison, TreeSnapshot } from "../../types";
import { Pill } from "../shared/Pill";
import { useCommand } from "../shared/useCommand";
import {
  bannerText,
  batchForEvent,
  CHART_HEIGHT,
  COMPARE_LIMIT,
  countTexts,
  deltaText,
  kindColor,
  kindLetter,
  restorableBatches,
  restoreMessage,
  weekColumns,
} from "./logic";


function StatCard({ label, value, line, badge, testId }: {
  label: string;
  value: string;
  line: string;
  badge?: ReactNode;
  testId: string;
}) {
  return (
    <section className="panel flex min-w-0 flex-col gap-1 p-4" data-testid={testId}>
      <header className="flex flex-wrap items-center justify-between gap-1">
        <h2 className="shrink-0 text-tiny font-semibold tracking-wide whitespace-nowrap text-muted uppercase">{label}</h2>
        {badge}
      </header>
      <div className="text-[19px] leading-tight font-semibold break-words tabular-nums">{value}</div>
      <div className="truncate text-small text-muted">{line}</div>
    </section>
  );
}

function Cards({ summary }: { summary: ActivitySummary | null }) {
  const s = summary;
  const month = num(s?.monthDelta);
  const compressBytes = num(s?.compressBytes);
  const counts = countTexts(s);
  return (
    <div className="grid grid-cols-4 gap-3">
      <StatCard
        testId="card-given-back"
        label="Given back"
        value={formatSize(s?.givenBack)}
        line={s ? s.givenBackLabel : "—"}
        badge={month > 0 ? <Pill tone="green">{`+${formatSize(month)} this month`}</Pill> : undefined}
      />
      <StatCard
        testId="card-cleanups"
        label="Cleanups"
        value={counts.cleanups}
        line={`${formatSize(s?.cleanupBytes)} moved to the Trash`}
      />
      <StatCard
        testId="card-compress"
        label="Apps & Compress"
        value={counts.compressed}
        line={`${formatSize(compressBytes)} saved by compressing`}
        badge={compressBytes > 0 ? <Pill tone="blue">{formatSize(compressBytes)}</Pill> : undefined}
      />
      <StatCard
        testId="card-scans"
        label="Scans"
        value={counts.scans}
        line={s?.lastScanAt != null ? `Last scan ${formatRelativeDate(s.lastScanAt)}` : "No scans yet"}
      />
    </div>
  );
}

const LEGEND: [string, string][] = [
  ["Cleanups", "#34c759"],
  ["Uninstalls", "#ff3b30"],
  ["Compressions", "#007aff"],
];

function Chart({ summary }: { summary: ActivitySummary | null }) {
  const cols = weekColumns(summary?.weekly ?? []);
  return (
    <section className="panel p-4" data-testid="chart">
      <header className="mb-3 flex items-center justify-between gap-3">
        <h2 className="text-body font-semibold">Given back over time · last 12 weeks</h2>
        <div className="flex gap-3 text-tiny text-muted">
          {LEGEND.map(([name, color]) => (
            <span key={name} className="flex items-center gap-1.5">
              <span className="h-2.5 w-2.5 rounded-[3px]" style={{ background: color }} />
              {name}
            </span>
          ))}
        </div>
      </header>
      <div className="flex items-end gap-2">
        {cols.map((c, i) => (
          <div key={`${c.label}-${i}`} className="flex min-w-0 flex-1 flex-col items-center gap-1" data-testid="week">
            <div className="h-4 truncate text-[10px] text-muted tabular-nums" data-testid="week-size">
              {c.sizeText}
            </div>
            <div
              className="flex w-full items-end overflow-hidden rounded-md bg-chip"
              style={{ height: CHART_HEIGHT }}
              title={c.label}
            >
              <div className="w-full rounded-md bg-[#34c759]" style={{ height: c.barHeight }} data-testid="week-bar" />
            </div>
            <div className="h-4 text-[10px] text-muted">{c.foot}</div>
          </div>
        ))}
      </div>
    </section>
  );
}

/** Reclaimed space, the last twelve weeks, the history with its restore, and the snapshots. */
export function ActivityView() {
  const [summary, setSummary] = useState<ActivitySummary | null>(null);
  const [snapshots, setSnapshots] = useState<TreeSnapshot[]>([]);
  const [batches, setBatches] = useState<CleanupBatch[]>([]);
  const [comparison, setComparison] = useState<SnapshotComparison | null>(null);
  const { live, run, busy, message, setMessage } = useCommand<string | null>(null);

  const load = useCallback(async () => {
    try {
      setSummary(await live(activitySummary()));
      setSnapshots(await live(listSnapshots()));
      setBatches(await live(listRestorable()));
    } catch {
      // What was loaded stays; the rest keeps its last value.
    }
  }, [live]);

  useEffect(() => {
    void load();
  }, [load]);

  const restorable = restorableBatches(batches);
  const newest = restorable[0] ?? null;

  const restoreFromBanner = (batch: CleanupBatch) =>
    run(async () => {
      const r = await live(restoreCleanup(batch.id));
      setMessage(restoreMessage(r));
      await load();
    });

  const restoreFromHistory = (batch: CleanupBatch) =>
    run(
      async () => {
        await live(restoreCleanup(batch.id));
        await load();
      },
      { clear: false },
    );

  const compare = (snap: TreeSnapshot) =>
    run(
      async () => {
        try {
          setComparison(await live(compareSnapshotToCurrent(snap.id)));
        } catch {
          setComparison(null);
        }
      },
      { clear: false },
    );

  const save = () =>
    run(
      async () => {
        try {
          await live(saveSnapshot());
        } catch {
          return; // A failed save shows nothing.
        }
        await load();
      },
      { clear: false },
    );

  const events = summary?.events ?? [];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="view">
      <h1 className="text-title font-semibold">Activity</h1>

      {newest && (
        <section
          className="flex items-center gap-4 rounded-panel border border-banner-border bg-banner-bg px-4 py-3"
          data-testid="restore-banner"
        >
          <div className="min-w-0 flex-1">
            <div className="text-body font-semibold">Restore last cleanup</div>
            <div className="text-small text-muted">{bannerText(newest)}</div>
            {message && (
              <div className="mt-1 text-small" data-testid="restore-message">
                {message}
              </div>
            )}
          </div>
          <button
            type="button"
            className="btn-primary shrink-0 px-3 py-1.5 text-small"
            disabled={busy}
            onClick={() => void restoreFromBanner(newest)}
          >
            Restore
          </button>
        </section>
      )}
      {!newest && message && (
        <div className="text-small" data-testid="restore-message">
          {message}
        </div>
      )}

      <Cards summary={summary} />
      <Chart summary={summary} />

      <div className="flex items-start gap-3">
        <History events={events} summary={summary} restorable={restorable} busy={busy} onRestore={restoreFromHistory} />
        <Snapshots snapshots={snapshots} comparison={comparison} busy={busy} onCompare={compare} onSave={save} />
      </div>
    </div>
  );
}

/** The history of cleanups, compressions and scans, with a Restore on each cleanup that can be put back. */
function History({ events, summary, restorable, busy, onRestore }: {
  events: ActivityEvent[];
  summary: ActivitySummary | null;
  restorable: CleanupBatch[];
  busy: boolean;
  onRestore: (batch: CleanupBatch) => void;
}) {
  return (
    <section className="panel min-w-0 flex-[1.4] overflow-hidden" data-testid="history">
      <header className="flex items-center gap-2 px-4 pt-3 pb-2">
        <h2 className="text-body font-semibold">History</h2>
        <Pill>{countTexts(summary).events}</Pill>
      </header>
      {events.length === 0 ? (
        <p className="px-4 pb-4 text-small text-muted">Cleanups, compressions, and scans will appear here.</p>
      ) : (
        <ul>
          {events.map((ev, i) => {
            const batch = batchForEvent(ev, restorable);
            return (
              <li
                key={`${ev.id}-${i}`}
                className="flex items-center gap-3 border-t border-border px-4 py-2"
                data-testid="event-row"
              >
                <span
                  className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-small font-semibold text-white"
                  style={{ background: kindColor(ev.kind) }}
                >
                  {kindLetter(ev.kind)}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="truncate text-body font-medium">{ev.title}</div>
                  <div className="truncate text-small text-muted" title={ev.detail}>
                    {ev.detail}
                  </div>
                </div>
                {batch && (
                  <button
                    type="button"
                    className="shrink-0 text-small font-medium text-accent disabled:opacity-40"
                    disabled={busy}
                    onClick={() => onRestore(batch)}
                  >
                    Restore
                  </button>
                )}
                <div className="shrink-0 text-right text-small tabular-nums">
                  <div>{num(ev.bytes) > 0 ? formatSize(ev.bytes) : ""}</div>
                  <div className="text-muted">{formatRelativeDate(ev.at)}</div>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

/** The saved snapshots; choosing one compares it to the current scan. */
function Snapshots({ snapshots, comparison, busy, onCompare, onSave }: {
  snapshots: TreeSnapshot[];
  comparison: SnapshotComparison | null;
  busy: boolean;
  onCompare: (snap: TreeSnapshot) => void;
  onSave: () => void;
}) {
  return (
    <section className="panel min-w-0 flex-1 overflow-hidden" data-testid="snapshots">
      <header className="px-4 pt-3 pb-2">
        <h2 className="text-body font-semibold">Snapshots</h2>
      </header>
      <ul>
        {snapshots.map((s, i) => (
          <li key={`${s.id}-${i}`} className="border-t border-border">
            <button
              type="button"
              className="flex w-full items-center gap-3 px-4 py-2 text-left hover:bg-hover disabled:opacity-60"
              disabled={busy}
              onClick={() => onCompare(s)}
              data-testid="snapshot-row"
            >
              <div className="min-w-0 flex-1">
                <div className="truncate text-body font-medium">{s.name}</div>
                <div className="truncate text-small text-muted">{`${s.root} · ${formatSize(s.totalOnDisk)}`}</div>
              </div>
              <div className="shrink-0 text-small text-muted">{formatRelativeDate(s.createdAt)}</div>
            </button>
          </li>
        ))}
      </ul>
      <div className="m-4 flex flex-col gap-3 rounded-[10px] border border-dashed border-border p-4" data-testid="compare-box">
        {comparison ? (
          <Comparison comparison={comparison} />
        ) : (
          <div className="flex items-start gap-3">
            <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent-soft text-accent">
              <JoinedSquares />
            </span>
            <p className="text-small text-muted">
              Nothing to compare yet. Save a snapshot of this scan. After your next scan this shows which folders
              grew and which shrank.
            </p>
          </div>
        )}
        <button type="button" className="btn-secondary self-start px-3 py-1.5 text-small" disabled={busy} onClick={onSave}>
          Save snapshot
        </button>
      </div>
    </section>
  );
}

// The "⧉" sign, drawn: few fonts outside macOS carry the character.
function JoinedSquares() {
  return (
    <>
      <svg width={16} height={16} viewBox="0 0 16 16" aria-hidden fill="none" stroke="currentColor" strokeWidth={1.4}>
        <rect x={1.5} y={1.5} width={9} height={9} rx={1} />
        <rect x={5.5} y={5.5} width={9} height={9} rx={1} />
      </svg>
      <span className="sr-only">⧉</span>
    </>
  );
}

function DeltaList({ title, rows, color, testId }: { title: string; rows: SnapshotComparison["grew"]; color: string; testId: string }) {
  return (
    <div data-testid={testId}>
      <div className="mb-1 text-tiny font-semibold tracking-wide text-muted uppercase">{title}</div>
      {rows.slice(0, COMPARE_LIMIT).map((d, i) => (
        <div key={`${d.path}-${i}`} className="flex items-center justify-between gap-3 text-small" data-testid="delta-row">
          <span className="min-w-0 truncate" title={d.path}>
            {d.name}
          </span>
          <span className="shrink-0 tabular-nums" style={{ color }}>
            {deltaText(d)}
          </span>
        </div>
      ))}
    </div>
  );
}

function Comparison({ comparison }: { comparison: SnapshotComparison }) {
  const grew = comparison.grew ?? [];
  const shrank = comparison.shrank ?? [];
  return (
    <div className="flex flex-col gap-2" data-testid="comparison">
      <div className="text-body font-semibold">Compare to current scan</div>
      <DeltaList title="Grew" rows={grew} color="#ff3b30" testId="grew" />
      <DeltaList title="Shrank" rows={shrank} color="#34c759" testId="shrank" />
      {grew.length === 0 && shrank.length === 0 && (
        <p className="text-small text-muted">No folder size changes.</p>
      )}
    </div>
  );
}
