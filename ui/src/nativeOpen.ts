// The dialog service's open call, loaded on demand by dialogs.ts. It needs
// only the bridge, which imports nothing of the dialogs, so the two modules
// form no circle.
import { invoke } from "./bridge";
import type { OpenDialogOptions } from "./dialogs";

export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}
