// The Applications view's rules apart from its components: the list filter,
// the selection after a reload, the size bars and the texts it builds.
import { formatCount, formatSize } from "../../format";
import type { AppInfo, LoginItem, SoftwareUpdate, SoftwareUpdateList, UninstallResult } from "../../types";

export type AppsTab = "apps" | "updates" | "login";

export const APPS_TABS: readonly { id: AppsTab; label: string }[] = [
  { id: "apps", label: "Apps" },
  { id: "updates", label: "Updates" },
  { id: "login", label: "Login Items" },
];

/** The applications whose name contains the search text, both lowered. */
export function filterApps(apps: readonly AppInfo[], search: string): AppInfo[] {
  const needle = search.toLowerCase();
  return apps.filter((a) => a.name.toLowerCase().includes(needle));
}

/** After a reload: the application with the previous selection's path, else the first, else none. */
export function keepSelection(apps: readonly AppInfo[], previousPath: string | null | undefined): AppInfo | null {
  if (previousPath != null) {
    const same = apps.find((a) => a.path === previousPath);
    if (same) return same;
  }
  return apps[0] ?? null;
}

/** The first two characters of a name in upper case. */
export function initials(name: string): string {
  return Array.from(name).slice(0, 2).join("").toUpperCase();
}

/** What `list_software_updates` says when the tool could not be started at all. */
export const UPDATES_NOT_RUN = "Could not run Software Update.";

/**
 * Whether a check ran: only then can the page say how many updates the Mac
 * reports. No list yet, or a tool that could not be started, tells nothing.
 */
export function updatesKnown(list: SoftwareUpdateList | null): list is SoftwareUpdateList {
  return list !== null && list.message !== UPDATES_NOT_RUN;
}

/** The figure of "pending updates": "…" while checking, "—" when no check ran, else the number of items. */
export function pendingFigure(checking: boolean, list: SoftwareUpdateList | null): string {
  if (checking) return "…";
  return updatesKnown(list) ? formatCount(list.items.length) : "—";
}

/** The second line of an update card. */
export function updateLine(u: SoftwareUpdate): string {
  let line = u.version !== "" ? `Version ${u.version}` : u.detail;
  if (u.sizeLabel !== "") line += ` · ${u.sizeLabel}`;
  if (u.recommended) line += " · Recommended";
  return line;
}

/** The second line of a login item row. */
export function loginLine(item: LoginItem): string {
  return item.kind + (item.path !== "" ? ` · ${item.path}` : "") + ` · ${item.source}`;
}

export function uninstallQuestion(name: string): string {
  return `Uninstall ${name} completely?\n\nThis moves the app and its leftovers to Trash (recoverable).`;
}

/** The message after an uninstall; a line break before the failures. */
export function uninstallMessage(r: UninstallResult): string {
  let m = `Moved ${formatCount(r.removed.length)} item(s) for ${r.appName} to Trash (${formatSize(r.bytesHint)}).`;
  if (r.failed.length > 0) m += `\n${formatCount(r.failed.length)} path(s) failed (permission or in use).`;
  return m;
}

/**
 * The message after staging leftovers, with n the number of items the call
 * added (the returned set's length minus the set's length before the call;
 * never below 0, should the page's copy of the set have been out of date).
 */
export function leftoversMessage(before: number, after: number, name: string): string {
  const n = Math.max(0, after - before);
  return `Staged ${formatCount(n)} leftover path${n === 1 ? "" : "s"} for ${name}. Open Cleanup to move them to Trash.`;
}

/**
 * A message line and the application it speaks of (null: the tab's own, such
 * as a failed update check).
 */
export interface AppsMessage {
  text: string;
  app: string | null;
}

export const NO_MESSAGE: AppsMessage = { text: "", app: null };

/** The message the panel of the selected application shows: only one about that application. */
export function panelMessage(m: AppsMessage, selectedPath: string | null | undefined): string {
  return m.app !== null && m.app === selectedPath ? m.text : "";
}
