import { formatSize } from "../../format";
import type { Category } from "../../types";
import { DONUT, donutArcs } from "./logic";

/** The ring of the clearable categories with a size and its label in the middle. */
export function Donut({ categories, size, label }: { categories: Category[]; size: number; label: string }) {
  const { size: box, centre, radius, width } = DONUT;
  return (
    <div className="relative shrink-0" style={{ width: box, height: box }} data-testid="donut">
      <svg width={box} height={box} viewBox={`0 0 ${box} ${box}`} aria-hidden>
        <circle cx={centre} cy={centre} r={radius} fill="none" stroke="var(--chip)" strokeWidth={width} />
        {donutArcs(categories).map((a) => (
          <path key={a.id} d={a.d} fill="none" stroke={a.color} strokeWidth={width} strokeLinecap="butt" data-arc={a.id} />
        ))}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center">
        <div className="text-[34px] font-semibold" data-testid="donut-size">
          {formatSize(size)}
        </div>
        <div className="text-body text-muted" data-testid="donut-label">
          {label}
        </div>
      </div>
    </div>
  );
}
