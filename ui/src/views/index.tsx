import type { ComponentType } from "react";
import type { RoomId } from "../rooms";
import { CleanupView } from "./cleanup/CleanupView";
import { EmptyView } from "./EmptyView";
import { OverviewView } from "./overview/OverviewView";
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
  monitor: placeholder("Monitor"),
  activity: placeholder("Activity"),
  find: placeholder("Find"),
  compress: placeholder("Compress"),
  settings: placeholder("Settings"),
} satisfies Record<RoomId, ComponentType>;
