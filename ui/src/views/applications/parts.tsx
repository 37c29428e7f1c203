// The pieces every tab of the Applications view is drawn with.
import type { ReactNode } from "react";
import { formatSize } from "../../format";
import { APPS_TABS, initials, type AppsTab } from "./logic";

export function Badge({ name, large }: { name: string; large?: boolean }) {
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

export function Message({ text }: { text: string }) {
  if (text === "") return null;
  return (
    <p className="text-small whitespace-pre-line text-muted" data-testid="apps-message">
      {text}
    </p>
  );
}

export function Big({ children }: { children: ReactNode }) {
  return <div className="text-figure font-semibold tabular-nums">{children}</div>;
}

export function Dot({ color, label, bytes }: { color: string; label: string; bytes: number }) {
  return (
    <div className="flex items-center gap-2 text-small">
      <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: color }} aria-hidden />
      <span className="flex-1">{label}</span>
      <span className="tabular-nums">{formatSize(bytes)}</span>
    </div>
  );
}

export function TabBar({ tab, onChoose }: { tab: AppsTab; onChoose: (t: AppsTab) => void }) {
  return (
    <div className="flex shrink-0 rounded-[10px] bg-chip p-0.5" role="tablist">
      {APPS_TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={tab === t.id}
          onClick={() => onChoose(t.id)}
          className={
            "whitespace-nowrap rounded-[8px] px-3 py-1 text-small font-medium " +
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
export function Frame({ tabs, tool, panel, children }: { tabs: ReactNode; tool: ReactNode; panel: ReactNode; children: ReactNode }) {
  return (
    <div className="flex h-full min-h-0" data-testid="view">
      <div className="flex min-w-0 flex-1 flex-col gap-4 p-6">
        <div className="flex items-center gap-3">
          {tabs}
          <div className="ml-auto min-w-0">{tool}</div>
        </div>
        {children}
      </div>
      <aside className="flex w-[300px] shrink-0 flex-col gap-3 border-l border-border p-5" data-testid="apps-panel">
        {panel}
      </aside>
    </div>
  );
}
