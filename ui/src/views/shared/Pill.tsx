import type { ReactNode } from "react";

const TONES = {
  green: "bg-[#e4f8ea] text-[#1f7a3d]",
  blue: "bg-[var(--accent-soft)] text-[#0a84ff]",
  plain: "bg-[var(--chip)] text-[var(--muted)]",
} as const;

/** A small rounded label beside a title. */
export function Pill({ tone = "plain", children, testId }: { tone?: keyof typeof TONES; children: ReactNode; testId?: string }) {
  return (
    <span
      className={`inline-flex shrink-0 items-center rounded-full px-2 py-0.5 text-[11px] font-semibold whitespace-nowrap ${TONES[tone]}`}
      data-testid={testId}
    >
      {children}
    </span>
  );
}
