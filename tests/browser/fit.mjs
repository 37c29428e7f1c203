// Whether the page's texts fit their boxes: every text below a selector is
// measured against the boxes around it. A text that runs past a box which
// clips it, or out of the content of the box it belongs to (over its padding
// and on over its neighbours), is cut;
// one cut with "…" on purpose (text-overflow: ellipsis on the clipping box)
// is not. Texts of drawings (SVG) and of screen-reader-only labels are left
// out.

/** The cut texts below `selector`, each as {text, box}, where box describes the element it runs out of. */
export function cutTexts(page, selector) {
  return page.evaluate((sel) => {
    const describe = (el) => {
      const id = el.dataset?.testid ? `[data-testid=${el.dataset.testid}]` : "";
      const cls = typeof el.className === "string" && el.className ? `.${el.className.trim().split(/\s+/).slice(0, 4).join(".")}` : "";
      return `${el.tagName.toLowerCase()}${id}${cls}`;
    };
    const out = [];
    for (const root of document.querySelectorAll(sel)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const text = n.textContent.trim();
        const el = n.parentElement;
        if (!text || !el || el.closest("svg") || el.closest(".sr-only")) continue;
        const range = document.createRange();
        range.selectNodeContents(n);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
        if (rects.length === 0) continue;
        const left = Math.min(...rects.map((r) => r.left));
        const right = Math.max(...rects.map((r) => r.right));
        const top = Math.min(...rects.map((r) => r.top));
        const bottom = Math.max(...rects.map((r) => r.bottom));
        let ownBox = true;
        for (let a = el; a && a !== document.documentElement; a = a.parentElement) {
          const cs = getComputedStyle(a);
          const inline = cs.display === "inline" || cs.display === "contents";
          if (inline) continue;
          const b = a.getBoundingClientRect();
          const px = (v) => parseFloat(v) || 0;
          // A box clips at its padding edge; its own text belongs inside its content edge.
          const inset = (side) => px(cs[`border${side}Width`]) + (ownBox ? px(cs[`padding${side}`]) : 0);
          const box = { left: b.left + inset("Left"), right: b.right - inset("Right"), top: b.top + px(cs.borderTopWidth), bottom: b.bottom - px(cs.borderBottomWidth) };
          const clipsX = cs.overflowX !== "visible";
          const clipsY = cs.overflowY === "hidden" || cs.overflowY === "clip";
          const outX = right > box.right + 1 || left < box.left - 1;
          const outY = bottom > box.bottom + 1 || top < box.top - 1;
          if (outX && (clipsX || ownBox)) {
            if (!(clipsX && cs.textOverflow === "ellipsis")) out.push({ text, box: describe(a) });
            break;
          }
          if (outY && clipsY) {
            out.push({ text, box: describe(a) });
            break;
          }
          // Truncated on purpose: whatever lies outside is shown as "…".
          if (clipsX && cs.textOverflow === "ellipsis") break;
          ownBox = false;
          if (a === root) break;
        }
      }
    }
    return out;
  }, selector);
}
