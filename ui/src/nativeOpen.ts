// The dialog service's open call, loaded on demand by dialogs.ts. It is handed
// the bridge's invoke, so that it imports nothing of the page.

export function openCall(
  invoke: <T>(command: string, args: Record<string, unknown>) => Promise<T>,
  options: object = {},
): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}
