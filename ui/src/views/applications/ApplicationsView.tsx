import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../../commands";
import { formatCount, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { AppInfo, LoginItem, SoftwareUpdateList } from "../../types";
import { barPercent } from "../shared/bars";
import { useCommand } from "../shared/useCommand";
import {
  APPS_TABS,
  filterApps,
  initials,
  keepSelection,
  leftoversMessage,
  loginLine,
  NO_MESSAGE,
  panelMessage,
  pendingFigure,
  updatesKnown,
  uninstallMessage,
  uninstallQuestion,
  updateLine,
  type AppsMessage,
  type AppsTab,
} from "./logic";

function Badge({ name, large }: { name: string; large?: boolean }) {
  return (
    <span
      className={
        "flex shrink-0 items-center justify-center rounded-[8px] bg-accent-soft font-semibold text-accent " +
        (large ? "h-14 w-14 rounded-[14px] text-[18px]" : "h-8 w-8 text-tiny")
      }
      aria-hidden
    >
      {initials(name)}
    </span>
  );
}

function Message({ text }: { text: string }) {
  if (text === "") return null;
  return (
    <p className="text-small whitespace-pre-line text-muted" data-testid="apps-message">
      {text}
    </p>
  );
}

function Big({ children }: { children: ReactNode }) {
  return <div className="text-figure font-semibold tabular-nums">{children}</div>;
}

function Dot({ color, label, bytes }: { color: string; label: string; bytes: number }) {
  return (
    <div className="flex items-center gap-2 text-small">
      <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: color }} aria-hidden />
      <span className="flex-1">{label}</span>
      <span className="tabular-nums">{formatSize(bytes)}</span>
    </div>
  );
}

function TabBar({ tab, onChoose }: { tab: AppsTab; onChoose: (t: AppsTab) => void }) {
  return (
    <div className="flex rounded-[10px] bg-chip p-0.5" role="tablist">
      {APPS_TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={tab === t.id}
          onClick={() => onChoose(t.id)}
          className={
            "rounded-[8px] px-3 py-1 text-small font-medium " +
            (tab === t.id ? "bg-surface shadow-sm" : "text-muted hover:text-fg")
          }
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}

/** The view's layout: the tabs with the tab's own button, the tab's content, and its panel on the right. */
function Frame({ tabs, tool, panel, children }: { tabs: ReactNode; tool: ReactNode; panel: ReactNode; children: ReactNode }) {
  return (
    <div className="flex h-full min-h-0" data-testid="view">
      <div className="flex min-w-0 flex-1 flex-col gap-4 p-6">
        <div className="flex items-center gap-3">
          {tabs}
          <div className="ml-auto">{tool}</div>
        </div>
        {children}
      </div>
      <aside className="flex w-[300px] shrink-0 flex-col gap-3 border-l border-border p-5" data-testid="apps-panel">
        {panel}
      </aside>
    </div>
  );
}

/**
 * The installed applications, the selection and the two actions on it. Kept
 * by the view rather than by the Apps tab, so that the search, the selection
 * and an action's message outlast a visit to another tab.
 */
function useApps() {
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

type Apps = ReturnType<typeof useApps>;

function AppsTab({ tabs, apps: a }: { tabs: ReactNode; apps: Apps }) {
  const { selected, busy, message } = a;
  const listed = filterApps(a.apps, a.search);
  const firstTotal = listed[0]?.totalBytes ?? 0;
  const tool = (
    <label className="panel flex items-center gap-2 rounded-full px-3 py-1.5">
      <Search size={14} className="text-muted" aria-hidden />
      <input
        value={a.search}
        onChange={(e) => a.setSearch(e.target.value)}
        placeholder="Search apps"
        aria-label="Search apps"
        spellCheck={false}
        className="w-[180px] bg-transparent text-body outline-none placeholder:text-muted"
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

/** Pending software updates, checked each time the tab is chosen. */
function UpdatesTab({ tabs }: { tabs: ReactNode }) {
  const [updates, setUpdates] = useState<SoftwareUpdateList | null>(null);
  const { live, run, busy: checking, message } = useCommand<string | null>(null);

  const check = useCallback(
    () =>
      run(async () => {
        try {
          setUpdates(await live(api.listSoftwareUpdates()));
        } catch (e) {
          setUpdates(null);
          throw e;
        }
      }),
    [run, live],
  );

  useEffect(() => {
    void check();
  }, [check]);

  const tool = (
    <button type="button" className="btn-secondary px-3 py-1.5 text-small" disabled={checking} onClick={() => void check()}>
      {checking ? "Checking…" : "Check again"}
    </button>
  );
  const panel = (
    <>
      <h2 className="text-heading font-semibold">Software Update</h2>
      <p className="text-small text-muted">
        Quorvanta checks macOS Software Update for pending system updates. Install them in System Settings when you
        are ready.
      </p>
      <Big>{pendingFigure(checking, updates)}</Big>
      <div className="-mt-2 text-small text-muted">pending updates</div>
    </>
  );
  return (
    <Frame tabs={tabs} tool={tool} panel={panel}>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto" data-testid="updates-tab">
        {checking ? (
          <div className="panel px-4 py-8 text-center text-body text-muted">Checking Software Update… this can take a moment.</div>
        ) : (
          <>
            {updates && (
              <>
                <p className="text-body" data-testid="updates-message">
                  {updates.message}
                </p>
                {updates.items.length === 0 ? (
                  updatesKnown(updates) && (
                    <div className="panel px-4 py-6 text-center text-body text-muted" data-testid="no-updates">
                      Your Mac reports no pending software updates.
                    </div>
                  )
                ) : (
                  updates.items.map((u, i) => (
                    <div key={i} className="panel px-4 py-3" data-testid="update-card">
                      <div className="text-body font-medium">{u.name}</div>
                      <div className="text-small text-muted" data-testid="update-line">
                        {updateLine(u)}
                      </div>
                    </div>
                  ))
                )}
              </>
            )}
            <div>
              <button
                type="button"
                className="btn-primary px-3 py-1.5 text-body"
                onClick={() => {
                  api.openSoftwareUpdateSettings().catch(() => {});
                }}
              >
                Open Software Update settings
              </button>
            </div>
            <Message text={message ?? ""} />
          </>
        )}
      </div>
    </Frame>
  );
}

/** Login and background items, loaded each time the tab is chosen. */
function LoginTab({ tabs }: { tabs: ReactNode }) {
  const [loginItems, setLoginItems] = useState<LoginItem[] | null>(null);
  // A failed load keeps what was listed; the tab shows no message.
  const { live, run, busy: loading } = useCommand<string | null>(null);

  const load = useCallback(
    () =>
      run(async () => {
        setLoginItems(await live(api.listLoginItems()));
      }),
    [run, live],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const enabledCount = (loginItems ?? []).filter((i) => i.enabled).length;
  const tool = (
    <button type="button" className="btn-secondary px-3 py-1.5 text-small" disabled={loading} onClick={() => void load()}>
      {loading ? "Loading…" : "Refresh"}
    </button>
  );
  const panel = (
    <>
      <h2 className="text-heading font-semibold">Login &amp; background</h2>
      <p className="text-small text-muted">
        Items that open at login or run in the background. Toggle them in System Settings → General → Login Items
        &amp; Extensions.
      </p>
      <Big>{loading ? "…" : formatCount(loginItems?.length ?? 0)}</Big>
      <div className="-mt-2 text-small text-muted">items found</div>
      <div className="text-small text-muted">{formatCount(enabledCount)} currently enabled</div>
    </>
  );
  return (
    <Frame tabs={tabs} tool={tool} panel={panel}>
      <div className="panel flex min-h-0 flex-1 flex-col" data-testid="login-tab">
        <div className="min-h-0 flex-1 overflow-auto p-1.5">
          {loading ? (
            <div className="px-4 py-8 text-center text-body text-muted">Loading login &amp; background items…</div>
          ) : loginItems && loginItems.length === 0 ? (
            <div className="px-4 py-8 text-center text-body text-muted">
              No login or background items found. Use System Settings to manage Open at Login.
            </div>
          ) : (
            (loginItems ?? []).map((item, i) => (
              <div key={i} className="flex items-center gap-3 rounded-[10px] px-3 py-2" data-testid="login-row">
                <Badge name={item.name} />
                <div className="min-w-0 flex-1">
                  <div className="truncate text-body font-medium" data-testid="login-name">
                    {item.name}
                  </div>
                  <div className="truncate text-tiny text-muted" data-testid="login-line" title={loginLine(item)}>
                    {loginLine(item)}
                  </div>
                </div>
                <span
                  className={
                    "shrink-0 rounded-full px-2.5 py-px text-tiny font-medium " +
                    (item.enabled ? "bg-accent text-btn-text" : "bg-chip text-fg")
                  }
                  data-testid="login-state"
                >
                  {item.enabled ? "On" : "Off"}
                </span>
              </div>
            ))
          )}
        </div>
        <div className="flex shrink-0 items-center gap-3 border-t border-border px-4 py-3">
          <button
            type="button"
            className="btn-primary shrink-0 px-3 py-1.5 text-body"
            onClick={() => {
              api.openLoginItemsSettings().catch(() => {});
            }}
          >
            Manage in System Settings
          </button>
          <p className="text-tiny text-muted">
            macOS requires System Settings to enable or disable Open at Login / Background Items.
          </p>
        </div>
      </div>
    </Frame>
  );
}

/** Installed applications with their uninstall, pending software updates, and login items: one tab each. */
export function ApplicationsView() {
  const apps = useApps();
  const [tab, setTab] = useState<AppsTab>("apps");
  // Each choice of a tab shows it anew: the updates are checked and the login items loaded again.
  const [visit, setVisit] = useState(0);
  const choose = (t: AppsTab) => {
    setTab(t);
    setVisit((v) => v + 1);
    apps.setMessage(NO_MESSAGE);
  };
  const tabs = <TabBar tab={tab} onChoose={choose} />;
  if (tab === "updates") return <UpdatesTab key={visit} tabs={tabs} />;
  if (tab === "login") return <LoginTab key={visit} tabs={tabs} />;
  return <AppsTab tabs={tabs} apps={apps} />;
}
