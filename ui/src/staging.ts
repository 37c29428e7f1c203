// Staging many paths in one run ("Stage all extras", "Stage all listed",
// "Stage all checked", the checked categories).
//
// The native side stages one path per call and answers each call with the
// whole staged set. Storing every answer would re-render whatever shows the
// staged set (the sidebar's badge, the Cleanup list) once per path, which on
// a run of a thousand paths costs far more than the calls themselves. So the
// run keeps only the latest answer and the caller stores it once, at the end.

export interface StagedRun<T> {
  /** How many paths were staged (calls that succeeded). */
  ok: number;
  /** The answer of the last call that succeeded: the staged set after the run; null when none did. */
  last: T | null;
}

/**
 * Stages the paths one at a time, in order, each call waiting for the
 * previous one; a path that cannot be staged is skipped and not counted.
 */
export async function stageInTurn<T>(paths: readonly string[], stageOne: (path: string) => Promise<T>): Promise<StagedRun<T>> {
  let ok = 0;
  let last: T | null = null;
  for (const p of paths) {
    try {
      last = await stageOne(p);
      ok += 1;
    } catch {
      // Skipped: only the successes count.
    }
  }
  return { ok, last };
}
