// The native dialogs: the open dialog, the folder picker built on it, and the
// OK/Cancel question.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/**
 * The native open dialog: one path, a list of paths (multiple), or null when
 * the user cancelled. Its call is a module of its own, loaded the first time
 * a dialog opens.
 */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const { open } = await import("./nativeOpen");
  return open(options);
}

export const PICK_FOLDER_TITLE = "Choose a folder to scan";

/** Asks for one folder; null when the user cancelled. Rejects when the picker cannot be loaded or opened. */
export async function pickFolder(): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false, title: PICK_FOLDER_TITLE });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return typeof path === "string" && path !== "" ? path : null;
}

/**
 * Asks an OK/Cancel question and resolves true only when OK was pressed. The
 * shell answers the browser's confirmation call asynchronously, so the answer
 * is always awaited: a pending answer is never taken for OK, and a failed one
 * counts as Cancel.
 */
export async function confirmQuestion(question: string): Promise<boolean> {
  try {
    const answer: unknown = window.confirm(question);
    return (await answer) === true;
  } catch {
    return false;
  }
}
