import type { ComponentType } from "react";
import type { RoomId } from "../rooms";
import { ActivityView } from "./activity/ActivityView";
import { CompressView } from "./compress/CompressView";
import { EmptyView } from "./EmptyView";
import { MonitorView } from "./monitor/MonitorView";
import { SettingsView } from "./settings/SettingsView";

function placeholder(title: string): ComponentType {
  const View = () => <EmptyView title={title} />;
  View.displayName = `${title}View`;
  return View;
}

/**
 * The component of each view; the frame creates it afresh each time it is
 * shown. A view missing from this table fails the type check.
 */
export const VIEWS = {
  overview: placeholder("Overview"),
  space: placeholder("Space"),
  cleanup: placeholder("Cleanup"),
  duplicates: placeholder("Duplicates"),
  applications: placeholder("Applications"),
  monitor: MonitorView,
  activity: ActivityView,
  find: placeholder("Find"),
  compress: CompressView,
  settings: SettingsView,
} satisfies Record<RoomId, ComponentType>;
