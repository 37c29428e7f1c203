// Texts and geometry of the Monitor view, kept out of the components so they
// can be checked case by case. Figures the native side could not compute
// arrive as null and count as 0 here, as in format.ts.

import { formatCount, num } from "../../format";
import type { BatteryInfo } from "../../types";

/** A percentage to the nearest integer, as "{n}%". */
export function percentText(v: unknown): string {
  return `${Math.round(num(v)) || 0}%`;
}

/** Bytes per second: "{n} B/s" below 1024, "{n} KB/s" below 1048576, else "{n.n} MB/s". */
export function rateText(bps: unknown): string {
  const v = Math.max(0, num(bps));
  if (v < 1024) return `${Math.floor(v)} B/s`;
  if (v < 1048576) return `${Math.floor(v / 1024)} KB/s`;
  return `${(v / 1048576).toFixed(1)} MB/s`;
}

/** "Up {d} day(s), {h} h" from a day on, else "Up {h} h {m} min". */
export function uptimeText(secs: unknown): string {
  const s = Math.max(0, Math.floor(num(secs)));
  const d = Math.floor(s / 86400);
  const rest = s - d * 86400;
  const h = Math.floor(rest / 3600);
  if (d > 0) return `Up ${d} day${d === 1 ? "" : "s"}, ${h} h`;
  const m = Math.floor((rest - h * 3600) / 60);
  return `Up ${h} h ${m} min`;
}

/** The battery's state line: charging, on battery without an estimate, or the time left. */
export function batteryState(b: Pick<BatteryInfo, "charging" | "timeLeftMins">): string {
  if (b.charging) return "Charging";
  if (b.timeLeftMins === null || b.timeLeftMins === undefined || !Number.isFinite(b.timeLeftMins)) return "On battery";
  const mins = Math.max(0, Math.floor(b.timeLeftMins));
  return `${Math.floor(mins / 60)} h ${mins % 60} min left`;
}

/** "{n} cycles · Top drain {name}", with "—" for an unknown count. */
export function batteryCycles(b: Pick<BatteryInfo, "cycles" | "topDrain">): string {
  const cycles = typeof b.cycles === "number" && Number.isFinite(b.cycles) ? `${formatCount(b.cycles)} cycles` : "— cycles";
  return `${cycles} · Top drain ${b.topDrain ?? ""}`;
}

/** "{n} cores" under the CPU. */
export function coresText(cores: unknown): string {
  return `${formatCount(cores)} cores`;
}

/** "{n} GPU cores", or the estimate's note when the count is 0. */
export function gpuCoresText(cores: unknown): string {
  return cores !== 0 ? `${formatCount(cores)} GPU cores` : "Estimated · IOKit stub";
}

export function healthBadge(healthPercent: unknown): string {
  return typeof healthPercent === "number" && Number.isFinite(healthPercent) ? `Health ${healthPercent}%` : "Health —";
}

export function fanBadge(rpm: unknown): string {
  return num(rpm) === 0 ? "Off" : `${num(rpm)} RPM`;
}

/** A share in percent for a bar: a / b, 0 when b is 0, between 0 and 100. */
export function barPercent(a: unknown, b: unknown): number {
  const d = num(b);
  if (d <= 0) return 0;
  return clampPercent((num(a) / d) * 100);
}

export function clampPercent(v: unknown): number {
  return Math.min(100, Math.max(0, num(v)));
}

export const SPARK_W = 120;
export const SPARK_H = 32;

/** The polyline points of a sparkline; an empty text for no values. */
export function sparkPoints(values: readonly unknown[]): string {
  if (values.length === 0) return "";
  const vs = values.map(num);
  const max = Math.max(1, ...vs);
  const step = Math.max(values.length - 1, 1);
  return vs
    .map((x, i) => `${round2((i / step) * SPARK_W)},${round2(SPARK_H - (x / max) * 28 - 2)}`)
    .join(" ");
}

function round2(v: number): number {
  return Math.round(v * 100) / 100;
}

export const RING_LENGTH = 94;

/** The dash of the ring gauge's arc: percent of a 94-long pattern. */
export function ringDash(percent: unknown): string {
  return `${round2((clampPercent(percent) / 100) * RING_LENGTH)} ${RING_LENGTH}`;
}
