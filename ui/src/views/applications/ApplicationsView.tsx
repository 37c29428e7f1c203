import { Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../../commands";
import { confirmQuestion } from "../../dialogs";
import { formatCount, formatSize } from "../../format";
import { useScan } from "../../ScanProvider";
import type { AppInfo, LoginItem, SoftwareUpdateList } from "../../types";
import {
  APPS_TABS,
  barPercent,
  errorText,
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

export function ApplicationsView() {
  const { snapshot, staged, refreshStaged, setRoom } = useScan();
  const [tab, setTab] = useState<AppsTab>("apps");
  const [apps, setApps] = useState<AppInfo[]>([]);
  const [selected, setSelected] = useState<AppInfo | null>(null);
  const [search, setSearch] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessageLine] = useState<AppsMessage>(NO_MESSAGE);
  const setMessage = (text: string, app: string | null = null) => setMessageLine({ text, app });
  const [loginItems, setLoginItems] = useState<LoginItem[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [updates, setUpdates] = useState<SoftwareUpdateList | null>(null);
  const [checking, setChecking] = useState(false);

  // The view's answers are dropped once it was left.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const selectedPath = useRef<string | null>(null);
  selectedPath.current = selected?.path ?? null;
  const busyNow = useRef(false);

  const loadApps = useCallback(async () => {
    try {
      const list = await api.listApps();
      if (!alive.current) return;
      const next = Array.isArray(list) ? list : [];
      setApps(next);
      setSelected(keepSelection(next, selectedPath.current));
    } catch {
      // The list stays as it was.
    }
  }, []);

  useEffect(() => {
    loadApps();
  }, [snapshot, loadApps]);

  const checkUpdates = async () => {
    setChecking(true);
    setMessage("");
    try {
      const list = await api.listSoftwareUpdates();
      if (alive.current) setUpdates(list);
    } catch (e) {
      if (alive.current) {
        setMessage(errorText(e));
        setUpdates(null);
      }
    } finally {
      if (alive.current) setChecking(false);
    }
  };

  const loadLoginItems = async () => {
    setLoading(true);
    try {
      const items = await api.listLoginItems();
      if (alive.current) setLoginItems(Array.isArray(items) ? items : []);
    } catch (e) {
      if (alive.current) setMessage(errorText(e));
    } finally {
      if (alive.current) setLoading(false);
    }
  };

  const choose = (t: AppsTab) => {
    setTab(t);
    setMessage("");
    if (t === "updates") checkUpdates();
    if (t === "login") loadLoginItems();
  };

  const stageLeftovers = async () => {
    const app = selected;
    if (!app || busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setMessage("");
    const before = staged.length;
    try {
      const set = await api.stageAppLeftovers(app.path);
      await refreshStaged().catch(() => {});
      if (alive.current) setMessage(leftoversMessage(before, Array.isArray(set) ? set.length : 0, app.name), app.path);
      setRoom("cleanup");
    } catch (e) {
      if (alive.current) setMessage(errorText(e), app.path);
    } finally {
      busyNow.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const uninstall = async () => {
    const app = selected;
    if (!app || busyNow.current) return;
    busyNow.current = true;
    try {
      if (!(await confirmQuestion(uninstallQuestion(app.name)))) return;
      if (!alive.current) return;
      setBusy(true);
      setMessage("");
      try {
        const result = await api.uninstallApp(app.path);
        if (!alive.current) return;
        // It speaks of this app: should the app leave the list, it leaves with it.
        setMessage(uninstallMessage(result), app.path);
        await loadApps();
      } catch (e) {
        if (alive.current) setMessage(errorText(e), app.path);
      }
    } finally {
      busyNow.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const listed = filterApps(apps, search);
  const firstTotal = listed[0]?.totalBytes ?? 0;
  const enabledCount = (loginItems ?? []).filter((i) => i.enabled).length;

  return (
    <div className="flex h-full min-h-0" data-testid="view">
      <div className="flex min-w-0 flex-1 flex-col gap-4 p-6">
        <div className="flex items-center gap-3">
          <div className="flex shrink-0 rounded-[10px] bg-chip p-0.5" role="tablist">
            {APPS_TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={tab === t.id}
                onClick={() => choose(t.id)}
                className={
                  "whitespace-nowrap rounded-[8px] px-3 py-1 text-small font-medium " +
                  (tab === t.id ? "bg-surface shadow-sm" : "text-muted hover:text-fg")
                }
              >
                {t.label}
              </button>
            ))}
          </div>
          <div className="ml-auto min-w-0">
            {tab === "apps" && (
              <label className="panel flex min-w-0 items-center gap-2 rounded-full px-3 py-1.5">
                <Search size={14} className="text-muted" aria-hidden />
                <input
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                  placeholder="Search apps"
                  aria-label="Search apps"
                  spellCheck={false}
                  className="w-[180px] min-w-0 bg-transparent text-body outline-none placeholder:text-muted"
                />
              </label>
            )}
            {tab === "updates" && (
              <button type="button" className="btn-secondary px-3 py-1.5 text-small" disabled={checking} onClick={checkUpdates}>
                {checking ? "Checking…" : "Check again"}
              </button>
            )}
            {tab === "login" && (
              <button type="button" className="btn-secondary px-3 py-1.5 text-small" disabled={loading} onClick={loadLoginItems}>
                {loading ? "Loading…" : "Refresh"}
              </button>
            )}
          </div>
        </div>

        {tab === "apps" && (
          <div className="panel min-h-0 flex-1 overflow-auto p-1.5" data-testid="apps-list">
            {listed.length === 0 ? (
              <div className="px-4 py-8 text-center text-body text-muted">No apps found under /Applications.</div>
            ) : (
              listed.map((a, i) => (
                <div
                  key={`${i}:${a.path}`}
                  role="button"
                  tabIndex={0}
                  data-testid="app-row"
                  aria-selected={selected?.path === a.path}
                  onClick={() => {
                    setSelected(a);
                    setMessage("");
                  }}
                  className={
                    "flex cursor-default items-center gap-3 rounded-[10px] px-3 py-2 " +
                    (selected?.path === a.path ? "bg-chip" : "hover:bg-hover")
                  }
                >
                  <Badge name={a.name} />
                  <div className="w-[200px] min-w-0 shrink-0">
                    <div className="truncate text-body font-medium" data-testid="app-name">
                      {a.name}
                    </div>
                    <div className="truncate text-tiny text-muted">Version {a.version}</div>
                  </div>
                  <div className="h-1.5 min-w-0 flex-1 overflow-hidden rounded-full bg-chip">
                    <div className="h-full rounded-full bg-accent" style={{ width: `${barPercent(a.totalBytes, firstTotal)}%` }} />
                  </div>
                  <span className="w-[72px] shrink-0 text-right text-small tabular-nums">{formatSize(a.totalBytes)}</span>
                </div>
              ))
            )}
          </div>
        )}

        {tab === "updates" && (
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
                <Message text={message.app === null ? message.text : ""} />
              </>
            )}
          </div>
        )}

        {tab === "login" && (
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
        )}
      </div>

      <aside className="flex w-[300px] shrink-0 flex-col gap-3 border-l border-border p-5" data-testid="apps-panel">
        {tab === "apps" &&
          (selected ? (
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
                <button type="button" className="btn-secondary px-3 py-2 text-body disabled:opacity-40" disabled={busy} onClick={stageLeftovers}>
                  Clear caches / stage leftovers
                </button>
                <button type="button" className="btn-primary px-3 py-2 text-body" disabled={busy} onClick={uninstall}>
                  {busy ? "Working…" : "Uninstall completely"}
                </button>
              </div>
            </>
          ) : (
            <div className="m-auto text-body text-muted">Select an app</div>
          ))}
        {tab === "updates" && (
          <>
            <h2 className="text-heading font-semibold">Software Update</h2>
            <p className="text-small text-muted">
              Quorvanta checks macOS Software Update for pending system updates. Install them in System Settings when you
              are ready.
            </p>
            <Big>{pendingFigure(checking, updates)}</Big>
            <div className="-mt-2 text-small text-muted">pending updates</div>
          </>
        )}
        {tab === "login" && (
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
        )}
      </aside>
    </div>
  );
}
