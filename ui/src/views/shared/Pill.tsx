import type { ReactNode } from "react";

const TONES = {
  green: "bg-[#e4f8ea] text-[#1f7a3d]",
  blue: "bg-accent-soft text-[#0a84ff]",
  plain: "bg-chip text-muted",
} as const;

/** A small rounded label beside a title. */
export function Pill({ tone = "plain", children, testId }: { tone?: keyof typeof TONES; children: ReactNode; testId?: string }) {
  return (
    <span
      className={`inline-flex shrink-0 items-center rounded-full px-2 py-0.5 text-tiny font-semibold whitespace-nowrap ${TONES[tone]}`}
      data-testid={testId}
    >
      {children}
    </span>
  );
}
