import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../testing/deferred";
import {
  barPercent,
  batteryCycles,
  batteryState,
  coresText,
  fanBadge,
  gpuCoresText,
  healthBadge,
  percentText,
  rateText,
  ringDash,
  sparkPoints,
  uptimeText,
} from "./logic";
import { startPoller } from "./poller";

describe("monitor texts", () => {
  it.each([
    [0, "0 B/s"],
    [1023, "1023 B/s"],
    [1023.9, "1023 B/s"],
    [1024, "1 KB/s"],
    [1048575, "1023 KB/s"],
    [1048576, "1.0 MB/s"],
    [5_500_000, "5.2 MB/s"],
    [null, "0 B/s"],
  ])("rate %s reads %s", (bps, text) => expect(rateText(bps)).toBe(text));

  it.each([
    [90_061, "Up 1 day, 1 h"],
    [3_700, "Up 1 h 1 min"],
    [59, "Up 0 h 0 min"],
    [2 * 86400 + 7200, "Up 2 days, 2 h"],
    [86399, "Up 23 h 59 min"],
  ])("uptime %s reads %s", (secs, text) => expect(uptimeText(secs)).toBe(text));

  it.each([
    [{ charging: true, timeLeftMins: 30 }, "Charging"],
    [{ charging: false, timeLeftMins: null }, "On battery"],
    [{ charging: false, timeLeftMins: 125 }, "2 h 5 min left"],
    [{ charging: false, timeLeftMins: 0 }, "0 h 0 min left"],
  ])("battery %o reads %s", (b, text) => expect(batteryState(b)).toBe(text));

  it("battery badge, cycles and drain", () => {
    expect(healthBadge(null)).toBe("Health —");
    expect(healthBadge(90)).toBe("Health 90%");
    expect(batteryCycles({ cycles: 321, topDrain: "Safari" })).toBe("321 cycles · Top drain Safari");
    expect(batteryCycles({ cycles: null, topDrain: "—" })).toBe("— cycles · Top drain —");
  });

  it.each([
    [batteryCycles({ cycles: 1043, topDrain: "Safari" }), "1,043 cycles · Top drain Safari"],
    [coresText(12), "12 cores"],
    [coresText(1024), "1,024 cores"],
    [gpuCoresText(19), "19 GPU cores"],
    [gpuCoresText(2048), "2,048 GPU cores"],
    [gpuCoresText(0), "Estimated · IOKit stub"],
  ])("count text %s", (text, expected) => expect(text).toBe(expected));

  it("fan, percentages and bars", () => {
    expect(fanBadge(0)).toBe("Off");
    expect(fanBadge(1800)).toBe("1800 RPM");
    expect(percentText(33.5)).toBe("34%");
    expect(percentText(null)).toBe("0%");
    expect(barPercent(5, 0)).toBe(0);
    expect(barPercent(3, 2)).toBe(100);
    expect(barPercent(1, 4)).toBe(25);
  });

  it("sparkline points and ring dash", () => {
    expect(sparkPoints([])).toBe("");
    expect(sparkPoints([0])).toBe("0,30");
    expect(sparkPoints([0, 50, 100])).toBe("0,30 60,16 120,2");
    expect(sparkPoints([0.5, null])).toBe("0,16 120,30"); // the largest value counts as at least 1
    expect(ringDash(50)).toBe("47 94");
    expect(ringDash(null)).toBe("0 94");
  });
});

describe("sampling", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks at once, then every interval, never while a sample is outstanding", async () => {
    const pending: ReturnType<typeof deferred<number>>[] = [];
    const sample = vi.fn(() => {
      const d = deferred<number>();
      pending.push(d);
      return d.promise;
    });
    const got: number[] = [];
    const p = startPoller({ sample, onSample: (v) => got.push(v), onError: () => {}, intervalMs: 2000 });
    expect(sample).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(6000); // three ticks while the first is unanswered
    expect(sample).toHaveBeenCalledTimes(1);

    pending[0].resolve(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([1]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sample).toHaveBeenCalledTimes(2);
    pending[1].resolve(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sample).toHaveBeenCalledTimes(3);
    expect(got).toEqual([1, 2]);
    p.stop();
  });

  it("a failure is reported and the next tick asks again", async () => {
    let n = 0;
    const sample = vi.fn(() => (++n === 1 ? Promise.reject("no sample") : Promise.resolve(n)));
    const errors: unknown[] = [];
    const got: number[] = [];
    const p = startPoller({ sample, onSample: (v) => got.push(v), onError: (e) => errors.push(e), intervalMs: 2000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(errors).toEqual(["no sample"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(got).toEqual([2]);
    p.stop();
  });

  it("stopping ends the timer and drops a late answer", async () => {
    const d = deferred<number>();
    const sample = vi.fn(() => d.promise);
    const onSample = vi.fn();
    const onError = vi.fn();
    const p = startPoller({ sample, onSample, onError, intervalMs: 2000 });
    p.stop();
    d.resolve(7);
    await vi.advanceTimersByTimeAsync(10000);
    expect(sample).toHaveBeenCalledTimes(1);
    expect(onSample).not.toHaveBeenCalled();
    expect(onError).not.toHaveBeenCalled();
  });
});
