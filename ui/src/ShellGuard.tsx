import { useEffect, useState, type ReactNode } from "react";
import { hasShell } from "./bridge";

type Probe = "starting" | "shell" | "outside";

/**
 * Shows the interface only inside the application shell. Outside it (a plain
 * browser tab) a static notice takes its place and nothing calls a command.
 */
export function ShellGuard({ children }: { children: ReactNode }) {
  const [probe, setProbe] = useState<Probe>("starting");
  useEffect(() => {
    setProbe(hasShell() ? "shell" : "outside");
  }, []);

  if (probe === "starting") {
    return (
      <div className="flex h-full items-center justify-center text-body text-muted" data-testid="starting">
        Starting…
      </div>
    );
  }
  if (probe === "outside") return <OutsideNotice />;
  return <>{children}</>;
}

function OutsideNotice() {
  return (
    <div className="flex h-full items-center justify-center p-8" data-testid="outside-notice">
      <div className="panel max-w-md p-8 text-center">
        <img src="/quorvanta.svg" alt="" className="mx-auto mb-4 h-12 w-12" />
        <h1 className="mb-2 text-lg font-semibold">Quorvanta runs as a desktop application</h1>
        <p className="text-body text-muted">
          This page is the interface of the Quorvanta app and needs the app around it to reach your disk. Open
          Quorvanta from your Applications folder instead.
        </p>
      </div>
    </div>
  );
}
