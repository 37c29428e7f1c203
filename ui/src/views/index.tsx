import type { ComponentType } from "react";
import type { RoomId } from "../rooms";
import { ActivityView } from "./activity/ActivityView";
import { ApplicationsView } from "./applications/ApplicationsView";
import { CleanupView } from "./cleanup/CleanupView";
import { CompressView } from "./compress/CompressView";
import { DuplicatesView } from "./duplicates/DuplicatesView";
import { FindView } from "./find/FindView";
import { MonitorView } from "./monitor/MonitorView";
import { OverviewView } from "./overview/OverviewView";
import { SettingsView } from "./settings/SettingsView";
import { SpaceView } from "./space/SpaceView";

/**
 * The component of each view; the frame creates it afresh each time it is
 * shown. A view missing from this table fails the type check.
 */
export const VIEWS = {
  overview: OverviewView,
  space: SpaceView,
  cleanup: CleanupView,
  duplicates: DuplicatesView,
  applications: ApplicationsView,
  monitor: MonitorView,
  activity: ActivityView,
  find: FindView,
  compress: CompressView,
  settings: SettingsView,
} satisfies Record<RoomId, ComponentType>;
