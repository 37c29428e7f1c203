import type { ComponentType } from "react";
import { ROOMS, SETTINGS_ROOM, type RoomId } from "../rooms";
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

const BUILT: Partial<Record<RoomId, ComponentType>> = {
  monitor: MonitorView,
  activity: ActivityView,
  compress: CompressView,
  settings: SettingsView,
};

/** The component of each view; the frame creates it afresh each time it is shown. */
export const VIEWS: Record<RoomId, ComponentType> = Object.fromEntries(
  [...ROOMS, SETTINGS_ROOM].map((r) => [r.id, BUILT[r.id] ?? placeholder(r.label)]),
) as Record<RoomId, ComponentType>;
