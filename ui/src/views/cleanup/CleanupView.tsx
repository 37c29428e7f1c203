import { X } from "lucide-react";
import { useEffect, useState } from "react";
import * as api from "../../commands";
import { formatCount, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import { checkedCategories, isClearable, safeIds } from "../shared/categories";
import { errorText } from "../shared/errorText";
import { useCommand } from "../shared/useCommand";
import {
  batchAfterTrash,
  checkedNote,
  confirmText,
  figures,
  mentionsFullDiskAccess,
  primaryLabel,
  restoreMessage,
  stagedCategoriesMessage,
  trashErrorMessage,
  trashMessage,
} from "./logic";

/** Review what is staged, move it to the Trash after a question, and put the last cleanup back. */
export function CleanupView() {
  const { snapshot, staged, stageAll, unstage, unstageAll, refreshStaged, applySnapshot, setRoom, openFda } = useScan();
  const overview = snapshot?.overview;
  const [checked, setChecked] = useState<Set<string>>(() => safeIds(overview));
  const [seenAt, setSeenAt] = useState(snapshot?.scannedAt);
  if (seenAt !== snapshot?.scannedAt) {
    setSeenAt(snapshot?.scannedAt);
    setChecked(safeIds(overview));
  }
  const { live, latest, run, busy, message, setMessage } = useCommand<string | null>(null);
  const [batch, setBatch] = useState<{ id: string; count: number } | null>(null);

  // On showing: re-measure, store the staged set, then look for a batch to put back.
  useEffect(() => {
    const answer = latest("batch");
    (async () => {
      try {
        await api.remeasureStaged();
        await refreshStaged();
        const newest = await answer(api.latestRestorable());
        if (newest) setBatch({ id: newest.id, count: newest.items.length });
      } catch {
        // Not shown.
      }
    })();
  }, [refreshStaged, latest]);

  const listed = (overview?.categories ?? []).filter(isClearable);
  const checkedCats = checkedCategories(overview, checked);
  const fig = figures(staged, checkedCats, snapshot);

  const stageChecked = () =>
    run(async () => {
      const ok = await live(stageAll(
        checkedCats.flatMap((c) => c.paths),
        "cleanup",
      ));
      await live(refreshStaged());
      setMessage(stagedCategoriesMessage(ok, checkedCats));
    });

  const moveToTrash = () => {
    if (staged.length === 0 || busy) return;
    return run(
      async () => {
        try {
          const result = await live(api.moveStagedToTrash());
          applySnapshot(result.snapshot);
          await live(refreshStaged().catch(() => {}));
          const next = batchAfterTrash(result);
          if (next) setBatch(next);
          setMessage(trashMessage(result));
        } catch (e) {
          await live(refreshStaged().catch(() => {}));
          setMessage(trashErrorMessage(e));
        }
      },
      { confirm: confirmText(staged) },
    );
  };

  const restore = () => {
    if (!batch || busy) return;
    return run(async () => {
      const result = await live(api.restoreCleanup(batch.id));
      const failed = result.failed?.length ?? 0;
      setMessage(restoreMessage(result));
      setBatch(failed === 0 ? null : { id: batch.id, count: failed });
      await live(refreshStaged().catch(() => {}));
    });
  };

  const refreshSizes = () =>
    run(async () => {
      await live(api.remeasureStaged());
      await live(refreshStaged());
      setMessage("Updated sizes from disk.");
    });

  const primary = () => (staged.length > 0 ? moveToTrash() : stageChecked());
  const toggle = (id: string) =>
    setChecked((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const volumeName = snapshot?.volume?.name || "Macintosh HD";

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="view" data-view="cleanup">
      <div className="flex min-h-0 flex-1">
        <div className="min-w-0 flex-1 overflow-auto p-6">
          <div className="mb-3 flex items-center">
            <h1 className="flex-1 text-title font-semibold">Staged from other rooms</h1>
            {staged.length > 0 && (
              <button type="button" className="text-body text-accent disabled:opacity-40" disabled={busy} onClick={refreshSizes}>
                Refresh sizes
              </button>
            )}
          </div>
          {/* The outcome of the last action, above the list where it is seen at once. */}
          {message !== null && (
            <div
              className="mb-4 flex items-center gap-3 rounded-panel border border-banner-border bg-banner-bg px-4 py-3 text-body"
              data-testid="message"
            >
              <span className="min-w-0 flex-1 whitespace-pre-wrap break-words">{message}</span>
              {mentionsFullDiskAccess(message) && (
                <button type="button" className="btn-primary shrink-0 px-3 py-1.5 text-small" onClick={() => openFda().catch(() => {})}>
                  Open Full Disk Access settings
                </button>
              )}
            </div>
          )}
          {staged.length === 0 ? (
            <div className="panel p-5 text-body text-muted" data-testid="nothing-staged">
              Nothing staged yet. Check categories below (or on Overview), then use the primary button to stage and move
              to Trash.
            </div>
          ) : (
            <div className="panel divide-y divide-border" data-testid="staged-list">
              {staged.map((item) => (
                <div key={item.path} className="flex items-center gap-3 px-4 py-2.5" data-staged={item.path}>
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-body font-medium">{item.name}</div>
                    <div className="truncate text-tiny text-muted">
                      {item.path} · from {item.source}
                    </div>
                  </div>
                  <div className="shrink-0 text-body">{formatSize(item.sizeOnDisk)}</div>
                  <button
                    type="button"
                    aria-label="Unstage"
                    className="rounded-md p-1 text-muted hover:bg-chip disabled:opacity-40"
                    disabled={busy}
                    onClick={() => unstage(item.path).catch((e) => setMessage(errorText(e)))}
                  >
                    <X size={15} aria-hidden />
                  </button>
                </div>
              ))}
            </div>
          )}
          {batch && batch.count > 0 && (
            <div className="panel mt-4 flex items-center gap-3 px-4 py-3 text-body" data-testid="restore-box">
              <span className="flex-1">Last cleanup: {formatCount(batch.count)} item(s) in Trash can be put back.</span>
              <button type="button" className="btn-primary px-3 py-1.5 text-small" disabled={busy} onClick={restore}>
                Restore from Trash
              </button>
            </div>
          )}
          {snapshot && (
            <div className="mt-6" data-testid="cleanup-categories">
              <div className="mb-2 flex items-center gap-3">
                <h2 className="flex-1 text-heading font-semibold">Safe to clear</h2>
                <button type="button" className="text-small text-accent" onClick={() => setChecked(new Set(listed.map((c) => c.id)))}>
                  Select all
                </button>
                <button type="button" className="text-small text-accent" onClick={() => setChecked(new Set())}>
                  None
                </button>
              </div>
              <div className="panel divide-y divide-border">
                {listed.map((c) => (
                  <div key={c.id} className="flex items-center gap-3 px-4 py-2" data-category={c.id}>
                    <input
                      type="checkbox"
                      aria-label={`Select ${c.title}`}
                      checked={checked.has(c.id)}
                      onChange={() => toggle(c.id)}
                      className="shrink-0 accent-accent"
                    />
                    <button type="button" className="flex min-w-0 flex-1 items-center gap-2.5 text-left" onClick={() => setRoom("overview")}>
                      <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: c.color }} aria-hidden />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-body font-medium">{c.title}</span>
                        <span className="block truncate text-tiny text-muted">
                          {c.detail}
                          {c.bucket === "worth" ? " · worth a look" : ""}
                        </span>
                      </span>
                      <span className="shrink-0 text-body">{formatSize(c.sizeOnDisk)}</span>
                    </button>
                  </div>
                ))}
              </div>
              {checkedCats.length > 0 && staged.length === 0 && (
                <p className="mt-2 text-small text-muted" data-testid="checked-note">
                  {checkedNote(checkedCats)}
                </p>
              )}
            </div>
          )}
        </div>
        <AfterCleanup fig={fig} volumeName={volumeName} stagedCount={staged.length} checkedCount={checkedCats.length} />
      </div>
      <footer className="flex items-center gap-3 border-t border-border px-6 py-3">
        <span className="flex-1 text-small text-muted">Stage what to clear. Review carefully — system paths are blocked.</span>
        <button
          type="button"
          className="btn-secondary px-3 py-1.5 text-body"
          disabled={staged.length === 0 || busy}
          onClick={() => run(unstageAll)}
        >
          Unstage all
        </button>
        <button
          type="button"
          className="btn-primary px-4 py-1.5 text-body"
          disabled={busy || (staged.length === 0 && checkedCats.length === 0)}
          onClick={primary}
          data-testid="primary"
        >
          {primaryLabel(busy, staged, checkedCats)}
        </button>
      </footer>
    </div>
  );
}

/** What the disk will have free once the staged items (or the checked categories) went to the Trash. */
function AfterCleanup({ fig, volumeName, stagedCount, checkedCount }: {
  fig: ReturnType<typeof figures>;
  volumeName: string;
  stagedCount: number;
  checkedCount: number;
}) {
  return (
    <aside className="w-[300px] shrink-0 overflow-auto border-l border-border bg-surface p-5" data-testid="after-cleanup">
      <div className="text-small font-semibold text-muted">After cleanup</div>
      <div className="mt-1 text-figure font-semibold" data-testid="free-after">
        {formatSize(fig.freeAfter)}
      </div>
      <div className="text-small text-muted">free on {volumeName} once the Trash is emptied</div>
      <div className="mt-3 h-2 overflow-hidden rounded-full bg-chip">
        <div className="h-full rounded-full" style={{ width: `${fig.barPercent}%`, background: "#f5a623" }} data-testid="bar" />
      </div>
      <dl className="mt-4 flex flex-col gap-2 text-body">
        <Pair label="Free now" value={formatSize(fig.freeNow)} />
        <Pair label={stagedCount > 0 ? "Will move to Trash" : "Checked categories"} value={formatSize(fig.bar)} />
        <Pair
          label={stagedCount > 0 ? "Items staged" : "Categories checked"}
          value={formatCount(stagedCount > 0 ? stagedCount : checkedCount)}
        />
      </dl>
      <p className="mt-4 text-small text-muted">
        Items are moved to the Trash — not permanently deleted — so you can recover them from Finder if needed.
      </p>
    </aside>
  );
}

function Pair({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex justify-between gap-2">
      <dt className="text-muted">{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}
