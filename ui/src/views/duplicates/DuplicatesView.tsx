import { useRef, useState } from "react";
import * as api from "../../commands";
import { formatCount, formatRelativeDate, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { DuplicateGroup, DuplicateReport } from "../../types";
import { duplicatesHeading, duplicatesSubtitle, extrasOf } from "./logic";

function Hint({ children }: { children: string }) {
  return (
    <div className="panel flex h-[160px] items-center justify-center px-6 text-center text-body text-muted" data-testid="dup-hint">
      {children}
    </div>
  );
}

function GroupCard({ group, onStageRest, staging }: { group: DuplicateGroup; onStageRest: () => void; staging: boolean }) {
  return (
    <div className="panel p-4" data-testid="dup-group">
      <div className="flex items-center gap-3">
        <span className="shrink-0 rounded-md bg-[#d6e4ff] px-1.5 py-0.5 font-mono text-[10px] font-semibold text-[#007aff]">
          {"</>"}
        </span>
        <div className="min-w-0 flex-1">
          <div className="truncate text-body font-semibold" data-testid="dup-name">
            {group.name}
          </div>
          <div className="text-small text-muted">
            {formatCount(group.copies)} copies, {formatSize(group.size)} each
          </div>
        </div>
        <button
          type="button"
          onClick={onStageRest}
          disabled={staging}
          className="shrink-0 text-small font-medium text-accent hover:underline disabled:opacity-40 disabled:no-underline"
        >
          Keep first, stage the rest
        </button>
      </div>
      <div className="mt-3 flex flex-col gap-1">
        {group.files.map((f, i) => (
          <div key={`${i}:${f.path}`} className="flex items-center gap-3 text-small" data-testid="dup-file">
            <span className="min-w-0 flex-1 truncate" title={f.path}>
              {f.path}
            </span>
            <span className="shrink-0 text-muted">{formatRelativeDate(f.modified)}</span>
            <span
              className={
                "w-[52px] shrink-0 rounded-full px-2 py-px text-center text-tiny font-medium " +
                (f.role === "Kept" ? "bg-[#e4f8ea] text-[#1f7a3d]" : "bg-chip text-fg")
              }
              data-testid="dup-role"
            >
              {f.role}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}

export function DuplicatesView() {
  const { snapshot, stageAll } = useScan();
  const [report, setReport] = useState<DuplicateReport | null>(null);
  const [hashing, setHashing] = useState(false);
  const [staging, setStaging] = useState(false);
  const stagingNow = useRef(false);

  if (!snapshot) {
    return (
      <div className="p-8" data-testid="view">
        <Hint>Scan first, then find byte-matched duplicates.</Hint>
      </div>
    );
  }

  const find = async () => {
    setHashing(true);
    try {
      const r = await api.findDuplicates();
      performance.mark("qv-dup-answer"); // for the rendering benchmark
      setReport(r);
    } catch {
      // The previous report stays.
    } finally {
      setHashing(false);
    }
  };
  // One run at a time; its buttons are disabled until it ends. No message:
  // the sidebar's staged count shows the result.
  const stageExtras = async (groups: readonly DuplicateGroup[]) => {
    if (stagingNow.current) return;
    stagingNow.current = true;
    setStaging(true);
    try {
      await stageAll(extrasOf(groups), "duplicates");
    } finally {
      stagingNow.current = false;
      setStaging(false);
    }
  };

  return (
    <div className="flex flex-col gap-5 p-8" data-testid="view">
      <div className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="text-title font-semibold" data-testid="dup-heading">
            {duplicatesHeading(report)}
          </h1>
          <p className="mt-1 text-body text-muted" data-testid="dup-subtitle">
            {duplicatesSubtitle(report)}
          </p>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {report && (
            <button
              type="button"
              className="btn-secondary px-3 py-1.5 text-body disabled:opacity-40"
              disabled={staging}
              onClick={() => stageExtras(report.groups)}
            >
              Stage all extras
            </button>
          )}
          <button type="button" className="btn-primary px-3 py-1.5 text-body" disabled={hashing} onClick={find}>
            {hashing ? "Hashing…" : report ? "Re-scan" : "Find duplicates"}
          </button>
        </div>
      </div>
      {!report && !hashing ? (
        <Hint>Click Find duplicates to analyze the last scan index.</Hint>
      ) : (
        <div className="flex flex-col gap-3">
          {(report?.groups ?? []).map((g, i) => (
            <GroupCard key={`${i}:${g.hash}`} group={g} staging={staging} onStageRest={() => stageExtras([g])} />
          ))}
        </div>
      )}
    </div>
  );
}
