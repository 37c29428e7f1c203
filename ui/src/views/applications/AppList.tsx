// The Apps tab (AppList): the installed applications by size, the selected one's panel,
// and its two actions (stage the leftovers, uninstall after a question).
import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../../commands";
import { formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { AppInfo } from "../../types";
import { barPercent } from "../shared/bars";
import { useCommand } from "../shared/useCommand";
import {
  filterApps,
  keepSelection,
  leftoversMessage,
  NO_MESSAGE,
  panelMessage,
  uninstallMessage,
  uninstallQuestion,
  type AppsMessage,
} from "./logic";
import { Badge, Big, Dot, Frame, Message } from "./parts";

/**
 * The installed applications, the selection and the two actions on it. Kept
 * by the view rather than by the Apps tab, so that the search, the selection
 * and an action's message outlast a visit to another tab.
 */
export function useApps() {
  const { snapshot, staged, refreshStaged, setRoom } = useScan();
  const [apps, setApps] = useState<AppInfo[]>([]);
  const [selected, setSelected] = useState<AppInfo | null>(null);
  const [search, setSearch] = useState("");
  const { live, run, busy, message, setMessage } = useCommand<AppsMessage>(NO_MESSAGE);
  const selectedPath = useRef<string | null>(null);
  selectedPath.current = selected?.path ?? null;

  const loadApps = useCallback(async () => {
    try {
      const next = await live(api.listApps());
      setApps(next);
      setSelected(keepSelection(next, selectedPath.current));
    } catch {
      // The list stays as it was.
    }
  }, [live]);

  useEffect(() => {
    loadApps();
  }, [snapshot, loadApps]);

  const about = (app: AppInfo) => ({ failure: (text: string) => ({ text, app: app.path }) });

  const stageLeftovers = () => {
    const app = selected;
    if (!app) return;
    const before = staged.length;
    return run(async () => {
      const set = await live(api.stageAppLeftovers(app.path));
      await live(refreshStaged().catch(() => {}));
      setMessage({ text: leftoversMessage(before, set.length, app.name), app: app.path });
      setRoom("cleanup");
    }, about(app));
  };

  const uninstall = () => {
    const app = selected;
    if (!app) return;
    return run(
      async () => {
        const result = await live(api.uninstallApp(app.path));
        // It speaks of this app: should the app leave the list, it leaves with it.
        setMessage({ text: uninstallMessage(result), app: app.path });
        await loadApps();
      },
      { ...about(app), confirm: uninstallQuestion(app.name) },
    );
  };

  const select = (app: AppInfo) => {
    setSelected(app);
    setMessage(NO_MESSAGE);
  };

  return { apps, selected, select, search, setSearch, busy, message, setMessage, stageLeftovers, uninstall };
}

export type Apps = ReturnType<typeof useApps>;

export function AppList({ tabs, apps: a }: { tabs: ReactNode; apps: Apps }) {
  const { selected, busy, message } = a;
  const listed = filterApps(a.apps, a.search);
  const firstTotal = listed[0]?.totalBytes ?? 0;
  const tool = (
    <label className="panel flex min-w-0 items-center gap-2 rounded-full px-3 py-1.5">
      <Search size={14} className="text-muted" aria-hidden />
      <input
        value={a.search}
        onChange={(e) => a.setSearch(e.target.value)}
        placeholder="Search apps"
        aria-label="Search apps"
        spellCheck={false}
        className="w-[180px] min-w-0 bg-transparent text-body outline-none placeholder:text-muted"
      />
    </label>
  );
  const panel = selected ? (
    <>
      <Badge name={selected.name} large />
      <div>
        <div className="truncate text-[16px] font-semibold" data-testid="panel-name">
          {selected.name}
        </div>
        <div className="text-small text-muted">Version {selected.version}</div>
      </div>
      <Big>{formatSize(selected.totalBytes)}</Big>
      <div className="-mt-2 text-small text-muted">
        {formatSize(selected.totalBytes - selected.bundleBytes)} of it lives outside the app bundle
      </div>
      <div className="flex flex-col gap-1.5">
        <Dot color="var(--muted)" label="App bundle" bytes={selected.bundleBytes} />
        <Dot color="#5ac8fa" label="Containers" bytes={selected.containersBytes} />
        <Dot color="#64d2ff" label="Preferences" bytes={selected.preferencesBytes} />
        <Dot color="var(--accent)" label="Other" bytes={selected.otherBytes} />
      </div>
      <Message text={panelMessage(message, selected.path)} />
      <div className="mt-auto flex flex-col gap-2">
        <button type="button" className="btn-secondary px-3 py-2 text-body disabled:opacity-40" disabled={busy} onClick={a.stageLeftovers}>
          Clear caches / stage leftovers
        </button>
        <button type="button" className="btn-primary px-3 py-2 text-body" disabled={busy} onClick={a.uninstall}>
          {busy ? "Working…" : "Uninstall completely"}
        </button>
      </div>
    </>
  ) : (
    <div className="m-auto text-body text-muted">Select an app</div>
  );
  return (
    <Frame tabs={tabs} tool={tool} panel={panel}>
      <div className="panel min-h-0 flex-1 overflow-auto p-1.5" data-testid="apps-list">
        {listed.length === 0 ? (
          <div className="px-4 py-8 text-center text-body text-muted">No apps found under /Applications.</div>
        ) : (
          listed.map((app, i) => (
            <div
              key={`${i}:${app.path}`}
              role="button"
              tabIndex={0}
              data-testid="app-row"
              aria-selected={selected?.path === app.path}
              onClick={() => a.select(app)}
              className={
                "flex cursor-default items-center gap-3 rounded-[10px] px-3 py-2 " +
                (selected?.path === app.path ? "bg-chip" : "hover:bg-hover")
              }
            >
              <Badge name={app.name} />
              <div className="w-[200px] min-w-0 shrink-0">
                <div className="truncate text-body font-medium" data-testid="app-name">
                  {app.name}
                </div>
                <div className="truncate text-tiny text-muted">Version {app.version}</div>
              </div>
              <div className="h-1.5 min-w-0 flex-1 overflow-hidden rounded-full bg-chip">
                <div className="h-full rounded-full bg-accent" style={{ width: `${barPercent(app.totalBytes, firstTotal)}%` }} />
              </div>
              <span className="w-[72px] shrink-0 text-right text-small tabular-nums">{formatSize(app.totalBytes)}</span>
            </div>
          ))
        )}
      </div>
    </Frame>
  );
}
