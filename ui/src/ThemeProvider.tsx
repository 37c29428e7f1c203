import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  applyTheme,
  DARK_QUERY,
  nextMode,
  readStoredMode,
  resolveTheme,
  writeStoredMode,
  type ResolvedTheme,
  type ThemeMode,
} from "./theme";

export interface ThemeState {
  mode: ThemeMode;
  resolved: ResolvedTheme;
  setMode: (mode: ThemeMode) => void;
  cycleMode: () => void;
}

const ThemeContext = createContext<ThemeState | null>(null);

const storage = () => window.localStorage;

function prefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(() => readStoredMode(storage));
  const [systemDark, setSystemDark] = useState<boolean>(prefersDark);
  const modeRef = useRef(mode);
  modeRef.current = mode;

  // While the choice is "system", follow the platform's preference; the
  // listener goes when the choice changes.
  useEffect(() => {
    if (mode !== "system") return;
    setSystemDark(prefersDark());
    if (typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(DARK_QUERY);
    const onChange = () => setSystemDark(mq.matches);
    mq.addEventListener("change", onChange);
    return () => mq.removeEventListener("change", onChange);
  }, [mode]);

  const resolved = resolveTheme(mode, systemDark);
  useLayoutEffect(() => {
    applyTheme(document.documentElement, resolved);
  }, [resolved]);

  const setMode = useCallback((m: ThemeMode) => {
    modeRef.current = m;
    setModeState(m);
    writeStoredMode(storage, m);
  }, []);
  const cycleMode = useCallback(() => setMode(nextMode(modeRef.current)), [setMode]);

  const value = useMemo(() => ({ mode, resolved, setMode, cycleMode }), [mode, resolved, setMode, cycleMode]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeState {
  const v = useContext(ThemeContext);
  if (!v) throw new Error("useTheme outside provider");
  return v;
}
