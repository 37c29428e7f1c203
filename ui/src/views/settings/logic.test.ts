import { describe, expect, it } from "vitest";
import pkg from "../../../package.json";
import { APP_VERSION, versionLine } from "./logic";

describe("version line", () => {
  it("is the package's version, put in by the build", () => {
    expect(APP_VERSION).toBe(pkg.version);
    expect(versionLine()).toBe(`Quorvanta ${pkg.version}`);
    expect(versionLine("2.3.4")).toBe("Quorvanta 2.3.4");
  });
});
