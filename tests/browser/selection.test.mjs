// The selected item of the Space view's Treemap, Bubbles and Mind Map must
// stand out in both themes: its outline is read back from the drawn shapes' computed
// colours and compared with the panel behind it and the item's own fill.
import path from "node:path";
import { assert, assertEqual, makeHome, run, state, waitFor, writeFile } from "./lib.mjs";
import { openOn, scanned } from "./views.mjs";

/** Four folders of different sizes, so every map draws four items of four ramp colours. */
function mapHome() {
  const { home } = makeHome({ mail: false });
  for (const [name, bytes] of [["Movies", 4_000_000], ["Music", 2_000_000], ["Pictures", 1_000_000], ["Documents", 500_000]]) {
    writeFile(path.join(home, name, "f"), bytes);
  }
  return home;
}

/**
 * The selected item's shapes as drawn: the panel's colour, the fill as it
 * shows over the panel, and every visible stroke with its colour and width.
 */
function selectedLook(page, selectedPath) {
  return page.evaluate((p) => {
    const rgb = (text) => (text.match(/[\d.]+/g) || []).slice(0, 3).map(Number);
    const panel = rgb(getComputedStyle(document.querySelector("[data-testid=map-area]")).backgroundColor);
    const item = [...document.querySelectorAll("[data-testid=map-area] [data-node]")].find((e) => e.dataset.node === p);
    const shapes = [...item.querySelectorAll("rect, circle, path")];
    const main = getComputedStyle(shapes[0]);
    const a = Number(main.fillOpacity);
    const fill = rgb(main.fill).map((c, i) => Math.round(c * a + panel[i] * (1 - a)));
    const strokes = shapes
      .map((s) => getComputedStyle(s))
      .filter((cs) => cs.stroke !== "none" && Number(cs.strokeOpacity) === 1 && parseFloat(cs.strokeWidth) >= 1)
      .map((cs) => ({ colour: rgb(cs.stroke), width: parseFloat(cs.strokeWidth) }));
    return { panel, fill, strokes, rings: document.querySelectorAll("[data-testid=map-area] [data-ring]").length };
  }, selectedPath);
}

function luminance([r, g, b]) {
  const lin = (c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function checkSelection(colorScheme) {
  const home = mapHome();
  const { page, errors } = await openOn(home, { colorScheme });
  await page.evaluate(() => window.__QUORVANTA_TEST__.scan().startScan(null));
  await scanned(page, home);
  await page.locator('[data-room="space"]').click();
  for (const [mode, id] of [["Treemap", "treemap"], ["Bubbles", "bubbles"], ["Mind Map", "mindmap"]]) {
    await page.getByTestId("chips").getByRole("button", { name: mode, exact: true }).click();
    await page.locator(`[data-testid=map-area][data-mode=${id}] [data-node]`).first().waitFor();
    // A small item, so its fill is from the cool end of the ramp.
    const target = path.join(home, "Pictures");
    await page.locator(`[data-node="${target}"]`).click();
    await waitFor(async () => (await state(page)).selected?.path === target, `${mode}: Pictures selected`);
    const white = (s) => s.colour.join() === "255,255,255" && s.width === 2.5;
    const look = await waitFor(async () => {
      const l = await selectedLook(page, target);
      return l.strokes.some(white) && l;
    }, `${mode}: the white outline of the selection`);
    const what = `${mode} in the ${colorScheme} theme`;
    assert(look.strokes.some((s) => contrast(s.colour, look.panel) >= 3), `${what}: an outline stands out from the panel ${look.panel}`);
    assert(look.strokes.some((s) => contrast(s.colour, look.fill) >= 3), `${what}: an outline stands out from the fill ${look.fill}`);
    assertEqual(look.rings, 1, `${what}: only the selected item is ringed`);
  }
  assertEqual(errors, [], "page errors");
}

run({
  async "the selected item stands out in Treemap, Bubbles and Mind Map, light theme"() {
    await checkSelection("light");
  },
  async "the selected item stands out in Treemap, Bubbles and Mind Map, dark theme"() {
    await checkSelection("dark");
  },
});
