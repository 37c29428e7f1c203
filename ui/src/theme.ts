// Theme choice and its resolution; the React store around it is in
// ThemeProvider.tsx.

export type ThemeMode = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_KEY = "quorvanta-theme";
export const DARK_QUERY = "(prefers-color-scheme: dark)";

/** The stored choice; anything else, nothing, or a storage that fails gives "system". */
export function readStoredMode(storage: () => Pick<Storage, "getItem"> | null | undefined): ThemeMode {
  try {
    const v = storage()?.getItem(THEME_KEY);
    return v === "light" || v === "dark" || v === "system" ? v : "system";
  } catch {
    return "system";
  }
}

/** Stores the choice; a storage that fails is ignored. */
export function writeStoredMode(storage: () => Pick<Storage, "setItem"> | null | undefined, mode: ThemeMode): void {
  try {
    storage()?.setItem(THEME_KEY, mode);
  } catch {
    // The choice then lasts until the page is reloaded.
  }
}

export function resolveTheme(mode: ThemeMode, prefersDark: boolean): ResolvedTheme {
  if (mode === "light" || mode === "dark") return mode;
  return prefersDark ? "dark" : "light";
}

export function nextMode(mode: ThemeMode): ThemeMode {
  return mode === "light" ? "dark" : mode === "dark" ? "system" : "light";
}

/** Puts the theme in force on the document root: the class "dark" and data-theme. */
export function applyTheme(root: { classList: DOMTokenList; dataset: DOMStringMap }, resolved: ResolvedTheme): void {
  root.classList.toggle("dark", resolved === "dark");
  root.dataset.theme = resolved;
}
