// The Updates tab: what Software Update lists, checked each time the tab is chosen.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import * as api from "../../commands";
import type { SoftwareUpdateList } from "../../types";
import { useCommand } from "../shared/useCommand";
import { pendingFigure, updateLine, updatesKnown } from "./logic";
import { Big, Frame, Message } from "./parts";

/** Pending software updates, checked each time the tab is chosen. */
export function UpdatesTab({ tabs }: { tabs: ReactNode }) {
  const [updates, setUpdates] = useState<SoftwareUpdateList | null>(null);
  const { live, run, busy: checking, message } = useCommand<string | null>(null);

  const check = useCallback(
    () =>
      run(async () => {
        try {
          setUpdates(await live(api.listSoftwareUpdates()));
        } catch (e) {
          setUpdates(null);
          throw e;
        }
      }),
    [run, live],
  );

  useEffect(() => {
    void check();
  }, [check]);

  const tool = (
    <button type="button" className="btn-secondary px-3 py-1.5 text-small" disabled={checking} onClick={() => void check()}>
      {checking ? "Checking…" : "Check again"}
    </button>
  );
  const panel = (
    <>
      <h2 className="text-heading font-semibold">Software Update</h2>
      <p className="text-small text-muted">
        Quorvanta checks macOS Software Update for pending system updates. Install them in System Settings when you
        are ready.
      </p>
      <Big>{pendingFigure(checking, updates)}</Big>
      <div className="-mt-2 text-small text-muted">pending updates</div>
    </>
  );
  return (
    <Frame tabs={tabs} tool={tool} panel={panel}>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto" data-testid="updates-tab">
        {checking ? (
          <div className="panel px-4 py-8 text-center text-body text-muted">Checking Software Update… this can take a moment.</div>
        ) : (
          <>
            {updates && (
              <>
                <p className="text-body" data-testid="updates-message">
                  {updates.message}
                </p>
                {updates.items.length === 0 ? (
                  updatesKnown(updates) && (
                    <div className="panel px-4 py-6 text-center text-body text-muted" data-testid="no-updates">
                      Your Mac reports no pending software updates.
                    </div>
                  )
                ) : (
                  updates.items.map((u, i) => (
                    <div key={i} className="panel px-4 py-3" data-testid="update-card">
                      <div className="text-body font-medium">{u.name}</div>
                      <div className="text-small text-muted" data-testid="update-line">
                        {updateLine(u)}
                      </div>
                    </div>
                  ))
                )}
              </>
            )}
            <div>
              <button
                type="button"
                className="btn-primary px-3 py-1.5 text-body"
                onClick={() => {
                  api.openSoftwareUpdateSettings().catch(() => {});
                }}
              >
                Open Software Update settings
              </button>
            </div>
            <Message text={message ?? ""} />
          </>
        )}
      </div>
    </Frame>
  );
}
