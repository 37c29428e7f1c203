import { ringDash, sparkPoints, SPARK_H, SPARK_W } from "./logic";

/** A dashed line of the values, scaled to the largest (at least 1). */
export function Sparkline({ values, color = "#007AFF" }: { values: readonly unknown[]; color?: string }) {
  if (values.length === 0) return <div style={{ height: SPARK_H }} data-testid="sparkline" />;
  return (
    <svg width={SPARK_W} height={SPARK_H} viewBox={`0 0 ${SPARK_W} ${SPARK_H}`} data-testid="sparkline" aria-hidden>
      <polyline
        points={sparkPoints(values)}
        fill="none"
        stroke={color}
        strokeWidth={1.5}
        strokeDasharray="2 2"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** The battery's ring: a track and a green arc from the top, the percentage in the middle. */
export function RingGauge({ percent, label }: { percent: unknown; label: string }) {
  return (
    <div className="relative h-9 w-9 shrink-0" data-testid="ring-gauge">
      <svg width={36} height={36} viewBox="0 0 36 36" aria-hidden>
        <circle cx={18} cy={18} r={15} fill="none" stroke="var(--chip)" strokeWidth={3} />
        <circle
          cx={18}
          cy={18}
          r={15}
          fill="none"
          stroke="#34c759"
          strokeWidth={3}
          strokeDasharray={ringDash(percent)}
          transform="rotate(-90 18 18)"
          data-testid="ring-arc"
        />
      </svg>
      <span className="absolute inset-0 flex items-center justify-center text-[10px] font-semibold">{label}</span>
    </div>
  );
}

/** A thin horizontal bar filled to a share (0 to 100). */
export function Bar({ percent, color, testId }: { percent: number; color: string; testId?: string }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-chip" data-testid={testId}>
      <div className="h-full rounded-full" style={{ width: `${percent}%`, background: color }} />
    </div>
  );
}
