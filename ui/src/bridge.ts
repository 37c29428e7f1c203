// The page's only road to the native side. The window injects the shell's
// page-side interface before any page script runs (the devhost's bridge script
// provides the same object in a browser); everything here goes through it.

export type Unlisten = () => void;

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

/** What the window's injected script (or the devhost's bridge) installs. */
export interface ShellInterface {
  /** Resolves with the parsed answer or rejects with the plain error text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with a subscription id once events are flowing. */
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __QUORVANTA__?: ShellInterface;
  }
}

/** True when the page runs inside the application shell. */
export function hasShell(): boolean {
  return typeof window !== "undefined" && typeof window.__QUORVANTA__?.invoke === "function";
}

function shell(): ShellInterface {
  const s = window.__QUORVANTA__;
  if (!s) throw "The application shell is not available";
  return s;
}

/** Calls one command by name with its argument object. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Attaches a handler to a broadcast event; the answer ends the subscription. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const s = shell();
  const id = await s.listen(event, handler as (payload: unknown) => void);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    s.unlisten(event, id);
  };
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: { x: number; y: number } }
  | { type: "over"; position: { x: number; y: number } }
  | { type: "drop"; paths: string[]; position: { x: number; y: number } }
  | { type: "leave" };

/** The window's drag-and-drop events (files dragged onto the window). */
export async function onDragDropEvent(handler: (e: DragDropEvent) => void): Promise<Unlisten> {
  type P = { paths?: string[]; position?: { x: number; y: number } };
  const pos = (p: P) => p.position ?? { x: 0, y: 0 };
  const subs = await Promise.all([
    listen<P>("drag-enter", (p) => handler({ type: "enter", paths: p.paths ?? [], position: pos(p) })),
    listen<P>("drag-over", (p) => handler({ type: "over", position: pos(p) })),
    listen<P>("drag-drop", (p) => handler({ type: "drop", paths: p.paths ?? [], position: pos(p) })),
    listen<P>("drag-leave", () => handler({ type: "leave" })),
  ]);
  return () => subs.forEach((u) => u());
}

/** A native message box with an OK button. */
export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return invoke<null>("plugin:dialog|message", { message: text, ...options }).then(() => undefined);
}
