import { useEffect, useState } from "react";
import { HardDrive } from "lucide-react";
import { invoke, openDialog } from "./bridge";

/**
 * The interface shown inside the shell. For now a bare frame that proves the
 * command bridge works; the views are mounted here.
 */
export function App() {
  const [home, setHome] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);

  const pick = async () => {
    try {
      const chosen = await openDialog({ directory: true, multiple: false, title: "Choose a folder to scan" });
      setPicked(typeof chosen === "string" ? chosen : "");
    } catch (e) {
      setError(String(e));
    }
  };

  useEffect(() => {
    invoke<string>("get_home_path").then(setHome, (e) => setError(String(e)));
  }, []);

  return (
    <div className="flex h-full" data-testid="app">
      <aside className="flex w-[200px] flex-col gap-2 bg-[var(--rail)] p-4">
        <div className="text-[17px] font-semibold">Quorvanta</div>
      </aside>
      <main className="flex flex-1 flex-col gap-3 overflow-auto bg-[var(--surface)] p-6">
        <div className="panel flex items-center gap-3 p-4">
          <HardDrive size={20} className="text-[var(--accent)]" />
          <div className="text-[13px]">
            {error !== null ? (
              <span data-testid="home-error">{error}</span>
            ) : (
              <span data-testid="home-path">{home ?? ""}</span>
            )}
          </div>
        </div>
        <div className="flex items-center gap-3">
          <button type="button" className="btn-secondary px-3 py-1.5 text-[13px]" onClick={pick} data-testid="pick">
            Choose a folder…
          </button>
          <span className="text-[13px] text-[var(--muted)]" data-testid="picked">
            {picked ?? ""}
          </span>
        </div>
      </main>
    </div>
  );
}
