import { ShieldAlert } from "lucide-react";
import { fdaBannerShown, fdaBannerText } from "./banner";
import { useScan } from "./ScanProvider";
import { countRender } from "./TestHook";

/** The Full Disk Access banner above the current view. */
export function FdaBanner() {
  const { fda, snapshot, scanning, openFda } = useScan();
  countRender("banner");
  if (!fdaBannerShown(fda, snapshot, scanning)) return null;
  return (
    <div
      className="mx-5 mt-4 flex shrink-0 items-start gap-3 rounded-panel border border-banner-border bg-banner-bg px-4 py-3 text-body"
      data-testid="fda-banner"
    >
      <ShieldAlert size={18} className="mt-0.5 shrink-0 text-accent" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-semibold">Full Disk Access recommended</div>
        <div className="mt-0.5 text-muted" data-testid="fda-banner-text">
          {fdaBannerText(fda, snapshot)}
        </div>
      </div>
      <button
        type="button"
        className="btn-primary shrink-0 px-3 py-1.5 text-small"
        onClick={() => {
          openFda().catch(() => {});
        }}
      >
        Open Settings
      </button>
    </div>
  );
}
