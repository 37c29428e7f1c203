import type { ReactNode } from "react";
import { useScan } from "../../ScanProvider";
import { useTheme } from "../../ThemeProvider";
import type { ThemeMode } from "../../theme";
import { Segmented, type Choice } from "../shared/Segmented";
import { versionLine } from "./logic";

const MODES: Choice<ThemeMode> = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "System"],
];

export const FDA_GRANTED = "Looks granted — Library/Mail should be readable.";

function Panel({ title, children, testId }: { title?: string; children: ReactNode; testId: string }) {
  return (
    <section className="panel flex flex-col gap-3 p-4" data-testid={testId}>
      {title && <h2 className="text-body font-semibold">{title}</h2>}
      {children}
    </section>
  );
}

/** The theme, Full Disk Access, the scan buttons and the version. */
export function SettingsView() {
  const { mode, setMode } = useTheme();
  const { fda, openFda, startScan, pickAndScan } = useScan();
  const quiet = (p: Promise<unknown>) => void p.catch(() => {});

  return (
    <div className="mx-auto flex w-full max-w-[32rem] flex-col gap-4 p-8" data-testid="view">
      <h1 className="text-title font-semibold">Settings</h1>
      <Panel title="Appearance" testId="settings-appearance">
        <p className="text-small text-muted">Ocean theme — cool slate surfaces with system-blue accent.</p>
        <Segmented label="Theme" choices={MODES} value={mode} onChange={setMode} />
      </Panel>
      <Panel title="Full Disk Access" testId="settings-fda">
        {fda && (
          <p className="text-small text-muted" data-testid="settings-fda-text">
            {fda.hasAccess ? FDA_GRANTED : fda.guidance}
          </p>
        )}
        <button type="button" className="btn-primary self-start px-3 py-1.5 text-small" onClick={() => quiet(openFda())}>
          Open System Settings…
        </button>
      </Panel>
      <Panel title="Scan" testId="settings-scan">
        <div className="flex gap-2">
          <button type="button" className="btn-secondary px-3 py-1.5 text-small" onClick={() => quiet(startScan())}>
            Re-scan Home
          </button>
          <button type="button" className="btn-secondary px-3 py-1.5 text-small" onClick={() => quiet(pickAndScan())}>
            Scan folder…
          </button>
        </div>
      </Panel>
      <Panel testId="settings-version">
        <p className="text-small text-muted" data-testid="version-line">
          {versionLine()}
        </p>
      </Panel>
    </div>
  );
}
