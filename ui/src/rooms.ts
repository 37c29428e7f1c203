import {
  Activity,
  Clock,
  Copy,
  House,
  Layers,
  LayoutGrid,
  Minimize2,
  Search,
  Settings,
  Sparkles,
  type LucideIcon,
} from "lucide-react";

export type RoomId =
  | "overview"
  | "space"
  | "cleanup"
  | "duplicates"
  | "applications"
  | "monitor"
  | "activity"
  | "find"
  | "compress"
  | "settings";

export interface RoomEntry {
  id: RoomId;
  label: string;
  icon: LucideIcon;
}

/** The views of the sidebar list, in order. */
export const ROOMS: readonly RoomEntry[] = [
  { id: "overview", label: "Overview", icon: House },
  { id: "space", label: "Space", icon: LayoutGrid },
  { id: "cleanup", label: "Cleanup", icon: Sparkles },
  { id: "duplicates", label: "Duplicates", icon: Copy },
  { id: "applications", label: "Applications", icon: Layers },
  { id: "monitor", label: "Monitor", icon: Activity },
  { id: "activity", label: "Activity", icon: Clock },
  { id: "find", label: "Find", icon: Search },
  { id: "compress", label: "Compress", icon: Minimize2 },
];

/** The entry below the list. */
export const SETTINGS_ROOM: RoomEntry = { id: "settings", label: "Settings", icon: Settings };

const KNOWN = new Set<string>([...ROOMS.map((r) => r.id), SETTINGS_ROOM.id]);

/** The view a room value shows: any unknown value shows the Overview. */
export function roomShown(room: string): RoomId {
  return KNOWN.has(room) ? (room as RoomId) : "overview";
}
