// The Login Items tab: what opens at login or runs in the background.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import * as api from "../../commands";
import { formatCount } from "../../format";
import type { LoginItem } from "../../types";
import { useCommand } from "../shared/useCommand";
import { loginLine } from "./logic";
import { Badge, Big, Frame } from "./parts";

/** Login and background items, loaded each time the tab is chosen. */
export function LoginTab({ tabs }: { tabs: ReactNode }) {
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
