import { FdaBanner } from "./FdaBanner";
import { roomShown } from "./rooms";
import { useScan } from "./ScanProvider";
import { Sidebar } from "./Sidebar";
import { VIEWS } from "./views";
import { countRender } from "./TestHook";

/**
 * The frame: the sidebar and the content column with the Full Disk Access
 * banner over the current view. Only the current view exists; it is created
 * afresh each time it is shown.
 */
export function App() {
  const { room } = useScan();
  countRender("frame");
  const shown = roomShown(room);
  const View = VIEWS[shown];
  return (
    <div className="flex h-full" data-testid="frame">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col bg-surface">
        <FdaBanner />
        <div className="min-h-0 flex-1 overflow-auto" data-room-shown={shown}>
          <View key={shown} />
        </div>
      </main>
    </div>
  );
}
