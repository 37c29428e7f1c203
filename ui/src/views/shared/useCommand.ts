// How a view calls the native side: an answer that arrives after the view was
// left (or after a later question of the same kind) is dropped, one action
// runs at a time with the view busy meanwhile, and a failed action leaves its
// error text as the view's message.
//
// Dropping works by never settling: `live(p)` passes p's answer (or failure)
// on only while the view is shown, so nothing after an `await live(...)` runs
// once it was left, and no view writes its own "still shown?" checks.
import { useEffect, useState } from "react";
import { confirmQuestion } from "../../dialogs";
import { errorText } from "./errorText";

const NEVER = new Promise<never>(() => {});

export interface RunOptions<M> {
  /** The message a failed action leaves, made from its error text (default: the text itself). */
  failure?: (text: string) => M;
  /** A question asked once the action has its turn; Cancel ends it with nothing called and nothing shown. */
  confirm?: string;
  /** Whether the message is cleared as the action starts (default true). */
  clear?: boolean;
}

export interface Calls<M> {
  /** Passes an answer on only while the view is shown; afterwards it never settles. */
  live<T>(p: Promise<T>): Promise<T>;
  /**
   * A guard for a new question of one kind: like `live`, and it also drops
   * its answers once a later guard of the same kind was made.
   */
  latest(kind: string): <T>(p: Promise<T>) => Promise<T>;
  /** Runs one action, unless one is running: busy meanwhile, a failure's text as the message. */
  run(work: () => Promise<void>, options?: RunOptions<M>): Promise<void>;
  /** The view was left: every later answer is dropped. */
  leave(): void;
  /** The view is shown (again). */
  enter(): void;
}

/** What `useCommand` keeps, without React: the view's state goes through the two setters. */
export function createCalls<M>(
  noMessage: M,
  setBusy: (busy: boolean) => void,
  setMessage: (m: M) => void,
  confirm: (question: string) => Promise<boolean> = confirmQuestion,
): Calls<M> {
  let shown = true;
  let running = false;
  const asked = new Map<string, number>();
  const live = <T>(p: Promise<T>): Promise<T> =>
    p.then(
      (v) => (shown ? v : NEVER),
      (e) => (shown ? Promise.reject(e) : NEVER),
    );
  return {
    live,
    latest(kind) {
      const id = (asked.get(kind) ?? 0) + 1;
      asked.set(kind, id);
      const current = () => asked.get(kind) === id;
      return <T>(p: Promise<T>) =>
        live(p).then(
          (v) => (current() ? v : NEVER),
          (e) => (current() ? Promise.reject(e) : NEVER),
        );
    },
    async run(work, options = {}) {
      if (running) return;
      running = true;
      try {
        if (options.confirm !== undefined && !(await live(confirm(options.confirm)))) return;
        setBusy(true);
        if (options.clear !== false) setMessage(noMessage);
        try {
          await work();
        } catch (e) {
          if (shown) setMessage(options.failure ? options.failure(errorText(e)) : (errorText(e) as M));
        }
        if (shown) setBusy(false);
      } finally {
        running = false;
      }
    },
    leave() {
      shown = false;
    },
    enter() {
      shown = true;
    },
  };
}

/**
 * The view's calls with its busy flag and its message line (`noMessage` when
 * there is none). The calls object is the same on every render.
 */
export function useCommand<M = string | null>(noMessage: M) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<M>(noMessage);
  const [calls] = useState(() => createCalls<M>(noMessage, setBusy, setMessage));
  useEffect(() => {
    calls.enter();
    return () => calls.leave();
  }, [calls]);
  return { ...calls, busy, message, setMessage };
}
