import type { ComponentType } from "react";
import { ROOMS, SETTINGS_ROOM, type RoomId } from "../rooms";
import { ApplicationsView } from "./applications/ApplicationsView";
import { DuplicatesView } from "./duplicates/DuplicatesView";
import { EmptyView } from "./EmptyView";
import { FindView } from "./find/FindView";

function placeholder(title: string): ComponentType {
  const View = () => <EmptyView title={title} />;
  View.displayName = `${title}View`;
  return View;
}

/** The component of each view; the frame creates it afresh each time it is shown. */
export const VIEWS: Record<RoomId, ComponentType> = {
  ...(Object.fromEntries([...ROOMS, SETTINGS_ROOM].map((r) => [r.id, placeholder(r.label)])) as Record<RoomId, ComponentType>),
  duplicates: DuplicatesView,
  applications: ApplicationsView,
  find: FindView,
};
