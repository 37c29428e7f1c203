import { Monitor, Moon, Sun } from "lucide-react";
import { formatSize } from "./format";
import { ROOMS, SETTINGS_ROOM, roomShown, type RoomEntry } from "./rooms";
import { useScan } from "./ScanProvider";
import { useTheme } from "./ThemeProvider";
import type { ThemeMode } from "./theme";
import { countRender } from "./TestHook";

const THEME_LOOK: Record<ThemeMode, { label: string; icon: typeof Sun }> = {
  system: { label: "System", icon: Monitor },
  dark: { label: "Dark", icon: Moon },
  light: { label: "Light", icon: Sun },
};

function stagedTotal(sizes: { sizeOnDisk: unknown }[]): number {
  let sum = 0;
  for (const s of sizes) if (typeof s.sizeOnDisk === "number" && Number.isFinite(s.sizeOnDisk)) sum += s.sizeOnDisk;
  return sum;
}

function Entry({ entry, current, onSelect, badge, title }: {
  entry: RoomEntry;
  current: boolean;
  onSelect: () => void;
  badge?: number;
  title?: string;
}) {
  const Icon = entry.icon;
  return (
    <button
      type="button"
      title={title ?? entry.label}
      aria-current={current ? "page" : undefined}
      data-room={entry.id}
      onClick={onSelect}
      className={
        "flex w-full items-center gap-2.5 rounded-lg px-2.5 py-[7px] text-left text-body transition-colors " +
        (current ? "bg-accent-soft font-semibold text-accent" : "hover:bg-hover")
      }
    >
      <Icon size={16} strokeWidth={current ? 2.25 : 1.75} aria-hidden className="shrink-0" />
      <span className="min-w-0 flex-1 truncate">{entry.label}</span>
      {badge !== undefined && badge > 0 && (
        <span
          data-testid="staged-badge"
          className={
            "flex h-5 min-w-5 items-center justify-center rounded-full px-1.5 text-tiny font-semibold " +
            (current ? "bg-accent text-btn-text" : "bg-chip text-fg")
          }
        >
          {badge}
        </span>
      )}
    </button>
  );
}

/** The sidebar: product name, the nine views, the theme button and Settings. */
export function Sidebar() {
  const { room, setRoom, staged } = useScan();
  countRender("sidebar");
  const { mode, cycleMode } = useTheme();
  const shown = roomShown(room);
  const total = stagedTotal(staged);
  const theme = THEME_LOOK[mode];
  const ThemeIcon = theme.icon;

  return (
    <aside className="flex w-rail shrink-0 flex-col bg-rail px-3 pt-5 pb-3" data-testid="sidebar">
      <div className="px-2.5 pb-4 text-brand font-semibold">Quorvanta</div>
      <nav className="flex flex-col gap-0.5" aria-label="Views">
        {ROOMS.map((r) => (
          <Entry
            key={r.id}
            entry={r}
            current={shown === r.id}
            onSelect={() => setRoom(r.id)}
            badge={r.id === "cleanup" ? staged.length : undefined}
            title={r.id === "cleanup" && total > 0 ? `${formatSize(total)} staged` : r.label}
          />
        ))}
      </nav>
      <div className="flex-1" />
      <div className="my-2 border-t border-border" role="separator" />
      <div className="flex flex-col gap-0.5">
        <button
          type="button"
          title={`Theme: ${theme.label} (click to cycle)`}
          data-testid="theme-button"
          onClick={cycleMode}
          className="flex w-full items-center gap-2.5 rounded-lg px-2.5 py-[7px] text-left text-body hover:bg-hover"
        >
          <ThemeIcon size={16} strokeWidth={1.75} aria-hidden className="shrink-0" />
          <span>{theme.label}</span>
        </button>
        <Entry entry={SETTINGS_ROOM} current={shown === "settings"} onSelect={() => setRoom("settings")} />
      </div>
    </aside>
  );
}
