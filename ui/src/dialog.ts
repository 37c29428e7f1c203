// The dialog service's open call, loaded on demand by bridge.ts.
import { invoke, type OpenDialogOptions } from "./bridge";

export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}
