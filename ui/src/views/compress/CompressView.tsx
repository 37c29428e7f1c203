import { CheckCircle2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { onDragDropEvent } from "../../bridge";
import { openDialog } from "../../dialogs";
import { compressFfmpegAvailable, compressFiles, compressStatPaths } from "../../commands";
import { formatSize } from "../../format";
import type { CompressItem } from "../../types";
import { Pill } from "../shared/Pill";
import { Segmented, type Choice } from "../shared/Segmented";
import { useCommand } from "../shared/useCommand";
import {
  addPaths,
  baseName,
  DROP_NOTICE,
  extensionBadge,
  headerText,
  MEDIA_EXTENSIONS,
  noticeAfterRun,
  PICKER_TITLE,
  rowsOf,
  savedPercent,
  totalsOf,
  type Row,
} from "./logic";

type VideoQuality = "smaller" | "balanced" | "best";
type PhotoFormat = "same" | "jpg" | "png" | "webp";

const VIDEO_QUALITY: Choice<VideoQuality> = [
  ["smaller", "Smaller"],
  ["balanced", "Balanced"],
  ["best", "Best"],
];
const PHOTO_FORMAT: Choice<PhotoFormat> = [
  ["same", "Same"],
  ["jpg", "JPG"],
  ["png", "PNG"],
  ["webp", "WebP"],
];

function RowEnd({ row }: { row: Row }) {
  switch (row.status) {
    case "compressed":
      return (
        <div className="flex items-center gap-1.5 text-small tabular-nums">
          <span className="text-muted">{`${formatSize(row.before)} →`}</span>
          <span className="font-semibold">{formatSize(row.after)}</span>
          <Pill tone="green">{`-${savedPercent(row.before, row.after)}%`}</Pill>
        </div>
      );
    case "kept":
      return (
        <div className="flex items-center gap-1.5 text-small tabular-nums">
          <span className="text-muted">{formatSize(row.before)}</span>
          <span className="font-semibold">Kept as is</span>
        </div>
      );
    case "pending":
      return <div className="text-small text-muted tabular-nums">{formatSize(row.before)}</div>;
    default:
      return (
        <div className="max-w-[40%] truncate text-small text-[#e85d4c]" title={row.message}>
          {row.message}
        </div>
      );
  }
}

/** Photos and videos collected by dropping or picking, compressed with three settings. */
export function CompressView() {
  const [list, setList] = useState<string[]>([]);
  const [sizes, setSizes] = useState<Record<string, number>>({});
  const [results, setResults] = useState<CompressItem[] | null>(null);
  const [videoQuality, setVideoQuality] = useState<VideoQuality>("smaller");
  const [photoFormat, setPhotoFormat] = useState<PhotoFormat>("jpg");
  const [keepOriginals, setKeepOriginals] = useState(true);
  const [selected, setSelected] = useState<string | null>(null);
  const [ffmpeg, setFfmpeg] = useState<boolean | null>(null);

  const { live, latest, run, busy: compressing, message: notice, setMessage: setNotice } = useCommand<string | null>(null);
  const listRef = useRef<string[]>([]);

  // The sizes of the whole list; only the answer to the latest question counts.
  const askSizes = useCallback(
    (paths: string[]) => {
      const answer = latest("sizes");
      if (paths.length === 0) {
        setSizes({});
        return;
      }
      answer(compressStatPaths(paths)).then(
        (stats) => {
          const bySize: Record<string, number> = {};
          for (const s of stats) bySize[s.path] = s.size;
          setSizes(bySize);
        },
        () => {},
      );
    },
    [latest],
  );

  const setPaths = useCallback(
    (paths: string[]) => {
      listRef.current = paths;
      setList(paths);
      askSizes(paths);
    },
    [askSizes],
  );

  const add = useCallback(
    (incoming: readonly unknown[]) => {
      const out = addPaths(listRef.current, incoming);
      if (out.kind === "none") {
        setNotice(DROP_NOTICE);
        return;
      }
      setNotice(null);
      setResults(null);
      setPaths(out.list);
    },
    [setPaths, setNotice],
  );

  useEffect(() => {
    live(compressFfmpegAvailable()).then(
      (ok) => setFfmpeg(ok),
      () => {},
    );
  }, [live]);

  // Files dropped on the window while the view is shown.
  useEffect(() => {
    let subscribed = true;
    let unlisten: (() => void) | null = null;
    onDragDropEvent((e) => {
      if (subscribed && e.type === "drop") add(e.paths);
    }).then(
      (u) => (subscribed ? (unlisten = u) : u()),
      () => {},
    );
    return () => {
      subscribed = false;
      unlisten?.();
    };
  }, [add]);

  const pick = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await live(openDialog({
        title: PICKER_TITLE,
        multiple: true,
        directory: false,
        filters: [{ name: "Media", extensions: [...MEDIA_EXTENSIONS] }],
      }));
    } catch {
      return;
    }
    if (chosen === null) return;
    const paths = Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length > 0) add(paths);
  };

  const clearFinished = () => {
    setResults(null);
    setNotice(null);
    setSelected(null);
    setPaths([]);
  };

  const remove = (path: string) => {
    setSelected(null);
    setPaths(listRef.current.filter((p) => p !== path));
  };

  const compress = () => {
    if (listRef.current.length === 0 || compressing) return;
    return run(async () => {
      const r = await live(compressFiles(listRef.current, videoQuality, photoFormat, keepOriginals));
      setResults(r.items);
      setNotice(noticeAfterRun(r.ffmpegAvailable, r.items));
    });
  };

  const rows = rowsOf(list, sizes, results);
  const totals = totalsOf(rows, results !== null);
  const n = list.length;
  const canRun = n > 0 && !compressing && results === null;
  const settings = { videoQuality, setVideoQuality, photoFormat, setPhotoFormat, keepOriginals, setKeepOriginals };

  return (
    <div className="flex h-full min-h-0 gap-4 p-6" data-testid="view">
      <div className="flex min-w-0 flex-1 flex-col gap-3">
        <header className="flex items-center justify-between gap-3">
          <div className="min-w-0">
            <h1 className="text-title font-semibold">Compress</h1>
            <div className="truncate text-small text-muted" data-testid="compress-header">
              {headerText(list, totals.before)}
            </div>
          </div>
          <div className="flex shrink-0 items-center gap-2">
            {results !== null && (
              <button type="button" className="px-2 py-1.5 text-small font-medium text-accent" onClick={clearFinished}>
                Clear finished
              </button>
            )}
            <button type="button" className="btn-secondary px-3 py-1.5 text-small" onClick={() => void pick()}>
              + Add files
            </button>
          </div>
        </header>

        {notice && (
          <div
            className="rounded-[10px] border border-[#f5d0a9] bg-[#fff8f0] px-3 py-2 text-small text-[#8a5a00]"
            data-testid="compress-notice"
          >
            {notice}
          </div>
        )}
        {ffmpeg === false && (
          <div className="text-small text-muted" data-testid="ffmpeg-missing">
            Video compression needs ffmpeg (`brew install ffmpeg`). Photos use macOS sips and work offline.
          </div>
        )}

        <section className="panel flex min-h-0 flex-1 flex-col overflow-auto" data-testid="compress-list">
          {rows.length === 0 ? (
            <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-body text-muted">
              <span>Drop photos or videos anywhere here</span>
              <button type="button" className="btn-primary px-3 py-1.5 text-small" onClick={() => void pick()}>
                Add files
              </button>
            </div>
          ) : (
            <>
              <ul>
                {rows.map((row, i) => {
                  const isSelected = selected === row.path;
                  return (
                    <li
                      key={`${row.path}-${i}`}
                      className={
                        "flex cursor-default items-center gap-3 border-b border-border px-4 py-2.5 " +
                        (isSelected ? "bg-chip" : "")
                      }
                      onClick={() => setSelected(row.path)}
                      data-testid="compress-row"
                      data-path={row.path}
                    >
                      <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-accent-soft text-[9px] font-bold text-accent">
                        {extensionBadge(row.path)}
                      </span>
                      <div className="min-w-0 flex-1">
                        <div className="truncate text-body font-medium" title={row.path}>
                          {baseName(row.path)}
                        </div>
                        <div className="truncate text-small text-muted">{row.message}</div>
                      </div>
                      <RowEnd row={row} />
                      {(row.status === "compressed" || row.status === "kept") && (
                        <CheckCircle2 size={16} className="shrink-0 text-[#34c759]" aria-label="done" />
                      )}
                      {isSelected && row.status === "pending" && results === null && (
                        <button
                          type="button"
                          aria-label="Remove"
                          className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full hover:bg-hover"
                          onClick={(e) => {
                            e.stopPropagation();
                            remove(row.path);
                          }}
                        >
                          <X size={12} />
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
              {results === null && (
                <div className="p-4 text-center text-small text-muted">Drop more videos or photos anywhere here</div>
              )}
            </>
          )}
        </section>
      </div>

      <SettingsPanel
        settings={settings}
        results={results !== null}
        totals={totals}
        canRun={canRun}
        compressing={compressing}
        onCompress={() => void compress()}
      />
    </div>
  );
}

interface Settings {
  videoQuality: VideoQuality;
  setVideoQuality: (v: VideoQuality) => void;
  photoFormat: PhotoFormat;
  setPhotoFormat: (v: PhotoFormat) => void;
  keepOriginals: boolean;
  setKeepOriginals: Dispatch<SetStateAction<boolean>>;
}

/** The three settings, and below them what the run gave back with the button that starts it. */
function SettingsPanel({ settings, results, totals, canRun, compressing, onCompress }: {
  settings: Settings;
  results: boolean;
  totals: ReturnType<typeof totalsOf>;
  canRun: boolean;
  compressing: boolean;
  onCompress: () => void;
}) {
  const afterShare = (totals.after / (totals.before > 0 ? totals.before : 1)) * 100;
  return (
      <aside className="panel flex w-[300px] shrink-0 flex-col gap-4 self-start p-4" data-testid="compress-settings">
        <h2 className="text-heading font-semibold">Settings</h2>
        <div className="flex flex-col gap-1.5">
          <div className="text-small font-medium">Video quality</div>
          <Segmented label="Video quality" choices={VIDEO_QUALITY} value={settings.videoQuality} onChange={settings.setVideoQuality} />
          <div className="text-tiny text-muted">Also controls JPEG aggressiveness for photos</div>
        </div>
        <div className="flex flex-col gap-1.5">
          <div className="text-small font-medium">Photo format</div>
          <Segmented label="Photo format" choices={PHOTO_FORMAT} value={settings.photoFormat} onChange={settings.setPhotoFormat} />
          <div className="text-tiny text-muted">JPG is best for shrinking. Same keeps each file's format.</div>
        </div>
        <div className="flex items-center justify-between gap-3">
          <div>
            <div className="text-small font-medium">Keep originals</div>
            <div className="text-tiny text-muted">Copies go into a 'Compressed' folder</div>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={settings.keepOriginals}
            aria-label="Keep originals"
            onClick={() => settings.setKeepOriginals((v) => !v)}
            className="relative h-[22px] w-[38px] shrink-0 rounded-full transition-colors"
            style={{ background: settings.keepOriginals ? "#34c759" : "#d1d1d6" }}
          >
            <span
              className="absolute top-[2px] h-[18px] w-[18px] rounded-full bg-white shadow transition-all"
              style={{ left: settings.keepOriginals ? 18 : 2 }}
            />
          </button>
        </div>

        <div className="border-t border-border pt-4" data-testid="compress-foot">
          {results ? (
            <div className="flex flex-col gap-2">
              <div className="text-title font-semibold tabular-nums">{`${formatSize(totals.saved)} smaller`}</div>
              <div className="flex items-center gap-2 text-tiny">
                <span className="w-10 text-muted">Before</span>
                <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-chip">
                  <div className="h-full rounded-full bg-[#c7c7cc]" style={{ width: totals.before > 0 ? "100%" : "0%" }} />
                </div>
              </div>
              <div className="flex items-center gap-2 text-tiny">
                <span className="w-10 text-muted">After</span>
                <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-chip">
                  <div className="h-full rounded-full bg-[#34c759]" style={{ width: `${Math.min(100, afterShare)}%` }} />
                </div>
              </div>
              <p className="text-small text-muted">
                {`Saved ${formatSize(totals.saved)}. ${
                  settings.keepOriginals
                    ? "Compressed copies are in a 'Compressed' folder beside each original."
                    : "Wrote .quorvanta copies beside originals."
                }`}
              </p>
            </div>
          ) : (
            <p className="text-small text-muted">Originals stay untouched by default.</p>
          )}
          <button
            type="button"
            className="btn-primary mt-3 w-full py-2 text-body"
            disabled={!canRun}
            onClick={onCompress}
            data-testid="compress-button"
          >
            {compressing ? "Compressing…" : results ? "Done" : "Compress"}
          </button>
        </div>
      </aside>
  );
}
