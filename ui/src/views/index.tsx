import type { ComponentType } from "react";
import type { RoomId } from "../rooms";
import { ActivityView } from "./activity/ActivityView";
import { CleanupView } from "./cleanup/CleanupView";
import { CompressView } from "./compress/CompressView";
import { EmptyView } from "./EmptyView";
import { MonitorView } from "./monitor/MonitorView";
import { OverviewView } from "./overview/OverviewView";
import { SettingsView } from "./settings/SettingsView";
import { SpaceView } from "./space/SpaceView";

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
  overview: OverviewView,
  space: SpaceView,
  cleanup: CleanupView,
  duplicates: placeholder("Duplicates"),
  applications: placeholder("Applications"),
  monitor: MonitorView,
  activity: ActivityView,
  find: placeholder("Find"),
  compress: CompressView,
  settings: SettingsView,
} satisfies Record<RoomId, ComponentType>;
