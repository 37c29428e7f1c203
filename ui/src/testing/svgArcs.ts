// Test helper: the elliptical arcs of an SVG path as a renderer draws them.
// Each arc is turned from its written form (ends, radius, flags) back into a
// centre, a radius and the angles it runs between, the way SVG renderers do
// (ends that meet drop the arc; a radius too small for the ends is scaled up).
// Angles are measured from the top, clockwise, like the drawings'.

export interface DrawnArc {
  /** false when both ends are the same point and the renderer drops the arc. */
  drawn: boolean;
  cx: number;
  cy: number;
  r: number;
  /** Where it starts and how far it turns (positive: clockwise on screen). */
  start: number;
  turn: number;
}

function tokens(d: string): (string | number)[] {
  const out: (string | number)[] = [];
  const re = /([MLAZ])|([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?)/gi;
  for (const m of d.matchAll(re)) out.push(m[1] ? m[1].toUpperCase() : Number(m[2]));
  return out;
}

const fromTop = (dx: number, dy: number) => Math.atan2(dx, -dy);

/** n + 1 points along a drawn arc, from its start to its end. */
export function pointsOn(a: DrawnArc, n = 32): [number, number][] {
  if (!a.drawn) return [];
  return Array.from({ length: n + 1 }, (_, i) => {
    const t = a.start + (a.turn * i) / n;
    return [a.cx + a.r * Math.sin(t), a.cy - a.r * Math.cos(t)];
  });
}

/**
 * How an arc lies on the ring of radius r around (cx, cy): the farthest any
 * of its points strays from that ring, and how far it turns round (cx, cy),
 * positive clockwise. A dropped arc strays 0 and turns 0.
 */
export function onRing(a: DrawnArc, cx: number, cy: number, r: number): { stray: number; turn: number } {
  const pts = pointsOn(a);
  let stray = 0;
  let turn = 0;
  let prev: number | null = null;
  for (const [x, y] of pts) {
    stray = Math.max(stray, Math.abs(Math.hypot(x - cx, y - cy) - r));
    const ang = fromTop(x - cx, y - cy);
    if (prev !== null) {
      let d = ang - prev;
      while (d > Math.PI) d -= 2 * Math.PI;
      while (d <= -Math.PI) d += 2 * Math.PI;
      turn += d;
    }
    prev = ang;
  }
  return { stray, turn };
}

/** The arcs of a path written with absolute M, L, A and Z only. */
export function arcsOf(d: string): DrawnArc[] {
  const t = tokens(d);
  const arcs: DrawnArc[] = [];
  let x = 0;
  let y = 0;
  let sx = 0;
  let sy = 0;
  let i = 0;
  const next = () => {
    const v = t[i++];
    if (typeof v !== "number") throw new Error(`a number expected in "${d}"`);
    return v;
  };
  while (i < t.length) {
    const cmd = t[i++];
    if (cmd === "M" || cmd === "L") {
      x = next();
      y = next();
      if (cmd === "M") [sx, sy] = [x, y];
    } else if (cmd === "Z") {
      [x, y] = [sx, sy];
    } else if (cmd === "A") {
      const rx = next();
      next(); // ry: the drawings use circles
      next(); // rotation
      const large = next() !== 0;
      const sweep = next() !== 0;
      const x1 = next();
      const y1 = next();
      arcs.push(arc(x, y, x1, y1, Math.abs(rx), large, sweep));
      [x, y] = [x1, y1];
    } else {
      throw new Error(`unexpected "${cmd}" in "${d}"`);
    }
  }
  return arcs;
}

function arc(x0: number, y0: number, x1: number, y1: number, r0: number, large: boolean, sweep: boolean): DrawnArc {
  if (x0 === x1 && y0 === y1) return { drawn: false, cx: x0, cy: y0, r: r0, start: 0, turn: 0 };
  const mx = (x0 - x1) / 2;
  const my = (y0 - y1) / 2;
  const half = Math.hypot(mx, my);
  const r = Math.max(r0, half);
  // The centre lies on the chord's perpendicular bisector, h from the chord's middle.
  const h = Math.sqrt(Math.max(0, r * r - half * half));
  const sign = large === sweep ? -1 : 1;
  const ux = my / half;
  const uy = -mx / half;
  const cx = (x0 + x1) / 2 + sign * h * ux;
  const cy = (y0 + y1) / 2 + sign * h * uy;
  const a0 = fromTop(x0 - cx, y0 - cy);
  const a1 = fromTop(x1 - cx, y1 - cy);
  let turn = a1 - a0;
  // Screen y runs down, so the SVG's positive direction is clockwise.
  if (sweep) while (turn < 0) turn += 2 * Math.PI;
  else while (turn > 0) turn -= 2 * Math.PI;
  return { drawn: true, cx, cy, r, start: a0, turn };
}
