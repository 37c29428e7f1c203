import { describe, expect, it } from "vitest";
import { applyTheme, nextMode, readStoredMode, resolveTheme, THEME_KEY, writeStoredMode } from "./theme";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

describe("stored theme choice", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["blue", "system"],
    ["", "system"],
  ])("stored %j reads as %s", (stored, mode) => {
    expect(readStoredMode(() => memoryStorage({ [THEME_KEY]: stored }))).toBe(mode);
  });

  it("reads no value, no storage and a failing storage as system", () => {
    expect(readStoredMode(() => memoryStorage())).toBe("system");
    expect(readStoredMode(() => null)).toBe("system");
    expect(readStoredMode(() => ({ getItem: () => { throw new Error("denied"); } }))).toBe("system");
    expect(readStoredMode(() => { throw new Error("no storage"); })).toBe("system");
  });

  it("writes under its key and ignores a failing storage", () => {
    const s = memoryStorage();
    writeStoredMode(() => s, "dark");
    expect(s.data.get(THEME_KEY)).toBe("dark");
    expect(() => writeStoredMode(() => ({ setItem: () => { throw new Error("full"); } }), "light")).not.toThrow();
  });
});

describe("theme resolution", () => {
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["dark", true, "dark"],
    ["system", false, "light"],
    ["system", true, "dark"],
  ] as const)("%s with a dark preference %s resolves to %s", (mode, prefersDark, resolved) => {
    expect(resolveTheme(mode, prefersDark)).toBe(resolved);
  });

  it("cycles light, dark, system and back", () => {
    expect(nextMode("light")).toBe("dark");
    expect(nextMode("dark")).toBe("system");
    expect(nextMode("system")).toBe("light");
  });

  it("sets the class dark exactly for the dark theme, and data-theme", () => {
    const classes = new Set<string>(["keep"]);
    const root = {
      classList: { toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c), on) },
      dataset: {} as Record<string, string>,
    };
    applyTheme(root as never, "dark");
    expect([...classes].sort()).toEqual(["dark", "keep"]);
    expect(root.dataset.theme).toBe("dark");
    applyTheme(root as never, "light");
    expect([...classes]).toEqual(["keep"]);
    expect(root.dataset.theme).toBe("light");
  });
});
