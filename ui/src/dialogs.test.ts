import { afterEach, describe, expect, it, vi } from "vitest";
import { confirmQuestion } from "./dialogs";

function withConfirm(confirm: (q: string) => unknown) {
  (globalThis as { window?: unknown }).window = { confirm };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("confirmation question", () => {
  it.each([
    ["OK, answered later", () => Promise.resolve(true), true],
    ["Cancel, answered later", () => Promise.resolve(false), false],
    ["an answer that fails", () => Promise.reject(new Error("box closed")), false],
    ["a plain OK", () => true, true],
    ["a plain Cancel", () => false, false],
    ["anything but true", () => Promise.resolve("yes"), false],
    ["a confirm that throws", () => { throw new Error("no dialog"); }, false],
  ])("%s", async (_what, confirm, ok) => {
    withConfirm(confirm);
    await expect(confirmQuestion("Move 1.0 GB (3 items) to Trash?\n\nItems stay recoverable in Finder Trash.")).resolves.toBe(ok);
  });

  it("passes the question unchanged and waits for an answer that has not come", async () => {
    let answer!: (v: boolean) => void;
    const confirm = vi.fn(() => new Promise<boolean>((r) => (answer = r)));
    withConfirm(confirm);
    let settled: boolean | undefined;
    const asked = confirmQuestion("Stop it?\n\nReally.").then((v) => (settled = v));
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBeUndefined();
    expect(confirm).toHaveBeenCalledWith("Stop it?\n\nReally.");
    answer(true);
    await asked;
    expect(settled).toBe(true);
  });
});
