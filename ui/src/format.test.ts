import { describe, expect, it } from "vitest";
import { formatCount, formatRelativeDate, formatShare, formatSize, tildePath } from "./format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [null, "0 B"],
    [undefined, "0 B"],
    ["1500", "0 B"],
    [NaN, "0 B"],
    [Infinity, "0 B"],
    [1, "1 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [1500, "1.5 KB"],
    [99_949, "99.9 KB"],
    [99_950, "100 KB"],
    [100_000, "100 KB"],
    [999_499, "999 KB"],
    [999_999, "1.0 MB"],
    [123_456_789, "123 MB"],
    [1_000_000_000, "1.0 GB"],
    [2.5e12, "2.5 TB"],
    [999_999_999_999_999, "1.0 PB"],
    [2 ** 64, "18447 PB"], // the largest 64-bit count, as it arrives in JSON
  ])("%s gives %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1,000"],
    [1234567, "1,234,567"],
    [2.5, "3"],
    [-0.2, "0"],
    [null, "0"],
    ["12", "0"],
    [NaN, "0"],
  ])("%s gives %s", (n, text) => {
    expect(formatCount(n, "en-US")).toBe(text);
  });
});

describe("formatRelativeDate", () => {
  const now = 1_700_000_000;
  const day = 86_400;
  it.each([
    [0, "—"],
    [null, "—"],
    [undefined, "—"],
    ["x", "—"],
    [now + 3600, "Today"],
    [now - 10, "Today"],
    [now - day + 1, "Today"],
    [now - day, "Yesterday"],
    [now - 2 * day, "2 days ago"],
    [now - 6 * day - 3600, "6 days ago"],
    [now - 7 * day, "1 weeks ago"],
    [now - 8 * day, "1 weeks ago"],
    [now - 29 * day, "4 weeks ago"],
    [now - 40 * day, "1 months ago"],
    [now - 364 * day, "12 months ago"],
    [now - 365 * day, "1 years ago"],
    [now - 800 * day, "2 years ago"],
  ])("%s gives %s", (t, text) => {
    expect(formatRelativeDate(t, now)).toBe(text);
  });
});

describe("formatShare", () => {
  it.each([
    [0, "< 1%"],
    [0.99, "< 1%"],
    [null, "< 1%"],
    [1, "1%"],
    [12.5, "13%"],
    [99.4, "99%"],
    [100, "100%"],
  ])("%s gives %s", (p, text) => {
    expect(formatShare(p)).toBe(text);
  });
});

describe("tildePath", () => {
  it.each([
    ["/Users/alice/Documents/x.pdf", "/Users/alice", "~/Documents/x.pdf"],
    ["/Users/alice", "/Users/alice", "~"],
    ["/Users/alice2/x", "/Users/alice", "/Users/alice2/x"],
    ["/Users/alice", "/", "/Users/alice"],
    ["/", "/", "~"],
    ["/Users/alice/x", null, "/Users/alice/x"],
    ["/Users/alice/x", "", "/Users/alice/x"],
  ])("%s under %s gives %s", (path, root, shown) => {
    expect(tildePath(path, root)).toBe(shown);
  });
});
