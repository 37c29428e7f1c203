// The Monitor view's sampling: one call at once, then one every interval.
//
// Every command runs on the native main thread one after another, so on a
// loaded machine samples that are asked for faster than they are answered
// queue up and the window stops answering. A tick is therefore skipped while
// a sample is still outstanding. Once stopped, the timer is gone and a late
// answer is dropped.

export interface PollerOptions<T> {
  sample: () => Promise<T>;
  onSample: (value: T) => void;
  onError: (error: unknown) => void;
  intervalMs: number;
}

export interface Poller {
  /** Asks for a sample now unless one is outstanding. */
  tick: () => void;
  /** Asks for a sample now even when one is outstanding (after an action that changed the system). */
  refresh: () => void;
  stop: () => void;
}

export function startPoller<T>({ sample, onSample, onError, intervalMs }: PollerOptions<T>): Poller {
  let stopped = false;
  let outstanding = 0;

  const ask = () => {
    if (stopped) return;
    outstanding += 1;
    let p: Promise<T>;
    try {
      p = sample();
    } catch (e) {
      p = Promise.reject(e);
    }
    p.then(
      (v) => {
        outstanding -= 1;
        if (!stopped) onSample(v);
      },
      (e) => {
        outstanding -= 1;
        if (!stopped) onError(e);
      },
    );
  };

  const tick = () => {
    if (outstanding === 0) ask();
  };

  const timer = setInterval(tick, intervalMs);
  tick();
  return {
    tick,
    refresh: ask,
    stop: () => {
      stopped = true;
      clearInterval(timer);
    },
  };
}
