// The drawings of the Space view. Every drawn item selects itself on a click
// and opens (a folder) on a double click; names are drawn as text only.
import { useEffect, useRef, useState } from "react";
import { formatRelativeDate, formatSize } from "../../format";
import type { TreeNode } from "../../types";
import { bubbles, flameBlocks, polar, sunburst, treemapLabelLines, treemapTiles } from "./layouts";
import { ageRows, barRows, cutLabel, drawable, MIND, mindMap, ramp, sizeRange, type MapMode } from "./logic";

export interface MapProps {
  items: TreeNode[];
  selected: TreeNode | null;
  onSelect: (node: TreeNode) => void;
  onOpen: (node: TreeNode) => void;
}

const INK = "#0b1220";

// The selected item keeps its white outline, which vanishes where it meets a
// white panel in the light theme; a dark ring just inside it shows the
// selection on any panel and any fill.
const RING = { stroke: INK, width: 1.5, inset: 2 } as const;

/** The dark ring just inside a selected circle's white outline. */
function SelectionRing({ x, y, r }: { x: number; y: number; r: number }) {
  return (
    <circle cx={x} cy={y} r={r - RING.inset} fill="none" stroke={RING.stroke} strokeWidth={RING.width} pointerEvents="none" data-ring />
  );
}

/** The panel's size, 640 by 420 until it has one. */
function usePanelSize() {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 640, height: 420 });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) setSize({ width: Math.floor(r.width), height: Math.floor(r.height) });
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return { ref, ...size };
}

const isSelected = (node: TreeNode, selected: TreeNode | null) => selected !== null && selected.path === node.path;

function handlers(node: TreeNode, { onSelect, onOpen }: MapProps) {
  return {
    onClick: () => onSelect(node),
    onDoubleClick: () => onOpen(node),
    "data-node": node.path,
    style: { cursor: "pointer" },
  };
}

export function MapDrawing({ mode, ...props }: MapProps & { mode: MapMode }) {
  switch (mode) {
    case "folders":
      return <BarList {...props} sortBySize={false} />;
    case "topsizes":
      return <BarList {...props} sortBySize />;
    case "agemap":
      return <AgeMap {...props} />;
    case "mindmap":
      return <MindMap {...props} />;
    default:
      return <Hierarchy {...props} mode={mode} />;
  }
}

function BarList(props: MapProps & { sortBySize: boolean }) {
  const rows = barRows(props.items, props.sortBySize);
  return (
    <div className="h-full overflow-auto p-2" data-testid="bar-list">
      {rows.map(({ node, width, color }) => (
        <div
          key={node.path}
          {...handlers(node, props)}
          className={"flex items-center gap-3 rounded-lg px-3 py-1.5 " + (isSelected(node, props.selected) ? "bg-chip" : "hover:bg-hover")}
        >
          <span className="w-48 shrink-0 truncate text-body">{node.name}</span>
          <span className="h-2 min-w-0 flex-1 rounded-full bg-chip">
            <span className="block h-full rounded-full" style={{ width: `${width}%`, background: color }} data-bar />
          </span>
          <span className="w-20 shrink-0 text-right text-small text-muted">{formatSize(node.sizeOnDisk)}</span>
        </div>
      ))}
    </div>
  );
}

function AgeMap(props: MapProps) {
  const rows = ageRows(props.items);
  return (
    <div className="h-full overflow-auto p-2" data-testid="age-map">
      {rows.map(({ node, color }) => (
        <div key={node.path} {...handlers(node, props)} className="flex items-center gap-3 rounded-lg px-3 py-1.5 hover:bg-hover">
          <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: color }} data-dot />
          <span className="min-w-0 flex-1 truncate text-body">{node.name}</span>
          <span className="w-28 shrink-0 text-small text-muted">{formatRelativeDate(node.modified)}</span>
          <span className="w-20 shrink-0 text-right text-small text-muted">{formatSize(node.sizeOnDisk)}</span>
        </div>
      ))}
    </div>
  );
}

function MindMap(props: MapProps) {
  const nodes = mindMap(props.items);
  return (
    <svg
      className="h-full w-full"
      viewBox={`0 0 ${MIND.width} ${MIND.height}`}
      preserveAspectRatio="xMidYMid meet"
      data-testid="mind-map"
    >
      <defs>
        <radialGradient id="qv-mind-centre">
          <stop offset="0%" stopColor="#5eb0ff" />
          <stop offset="100%" stopColor="#0a84ff" />
        </radialGradient>
        <filter id="qv-mind-shadow" x="-50%" y="-50%" width="200%" height="200%">
          <feDropShadow dx="0" dy="2" stdDeviation="3" floodOpacity="0.25" />
        </filter>
      </defs>
      {nodes.map((n) => (
        <path key={`c-${n.node.path}`} d={n.curve} fill="none" stroke={n.color} strokeWidth={n.width} strokeLinecap="round" opacity={0.75} />
      ))}
      <g filter="url(#qv-mind-shadow)">
        <circle cx={MIND.cx} cy={MIND.cy} r={36} fill="url(#qv-mind-centre)" />
        <text x={MIND.cx} y={MIND.cy + 4.5} textAnchor="middle" fill="#fff" fontSize={13} fontWeight="bold" pointerEvents="none">
          Here
        </text>
      </g>
      {nodes.map((n) => {
        const sel = isSelected(n.node, props.selected);
        return (
          <g key={n.node.path} {...handlers(n.node, props)} filter="url(#qv-mind-shadow)">
            <circle
              cx={n.x}
              cy={n.y}
              r={n.r}
              fill={n.color}
              fillOpacity={0.95}
              stroke={sel ? "#fff" : "rgba(255,255,255,0.35)"}
              strokeWidth={sel ? 2.5 : 1}
            />
            {sel && <SelectionRing x={n.x} y={n.y} r={n.r} />}
            <text x={n.x} y={n.y - 2} textAnchor="middle" fill={INK} fontSize={n.labelSize} fontWeight="bold" pointerEvents="none">
              {n.label}
            </text>
            <text x={n.x} y={n.y + n.sizeY} textAnchor="middle" fill={INK} fillOpacity={0.7} fontSize={8} fontWeight={600} pointerEvents="none">
              {formatSize(n.node.sizeOnDisk)}
            </text>
          </g>
        );
      })}
    </svg>
  );
}

/** Treemap, Sunburst, Flame and Bubbles, drawn at the panel's size. */
function Hierarchy(props: MapProps & { mode: MapMode }) {
  const { ref, width, height } = usePanelSize();
  const items = drawable(props.items);
  const { lo, hi } = sizeRange(items);
  const colour = (n: TreeNode) => ramp(n.sizeOnDisk, hi, lo);
  let body: React.ReactNode = null;

  if (props.mode === "treemap") {
    body = treemapTiles(items, width, height).map((t) => {
      const sel = isSelected(t.node, props.selected);
      return (
        <g key={t.node.path} transform={`translate(${t.x},${t.y})`} {...handlers(t.node, props)}>
          <rect width={t.w} height={t.h} rx={8} fill={colour(t.node)} stroke={sel ? "#fff" : "none"} strokeWidth={sel ? 2.5 : 0} />
          {sel && t.w > 2 * RING.inset && t.h > 2 * RING.inset && (
            <rect
              x={RING.inset}
              y={RING.inset}
              width={t.w - 2 * RING.inset}
              height={t.h - 2 * RING.inset}
              rx={8 - RING.inset}
              fill="none"
              stroke={RING.stroke}
              strokeWidth={RING.width}
              pointerEvents="none"
              data-ring
            />
          )}
          {treemapLabelLines(t.w, t.h) > 0 && (
            <g pointerEvents="none" fill={INK}>
              <text x={10} y={20} fontSize={12} fontWeight={600}>
                {cutLabel(t.node.name, t.w / 7)}
              </text>
              {treemapLabelLines(t.w, t.h) === 2 && (
                <text x={10} y={36} fontSize={11} fillOpacity={0.7}>
                  {formatSize(t.node.sizeOnDisk)}
                </text>
              )}
            </g>
          )}
        </g>
      );
    });
  } else if (props.mode === "bubbles") {
    body = bubbles(items, width, height).map((c) => {
      const sel = isSelected(c.node, props.selected);
      return (
        <g key={c.node.path} {...handlers(c.node, props)}>
          <circle
            cx={c.x}
            cy={c.y}
            r={c.r}
            fill={colour(c.node)}
            fillOpacity={0.92}
            stroke={sel ? "#fff" : "rgba(255,255,255,0.35)"}
            strokeWidth={sel ? 2.5 : 1}
          />
          {sel && c.r > RING.inset && <SelectionRing x={c.x} y={c.y} r={c.r} />}
          {c.r > 16 && (
            <text
              x={c.x}
              y={c.r > 28 ? c.y - 4 : c.y + 4}
              textAnchor="middle"
              fill={INK}
              fontSize={c.r > 40 ? 12 : 10}
              fontWeight="bold"
              pointerEvents="none"
            >
              {cutLabel(c.node.name, c.r / 4.2)}
            </text>
          )}
          {c.r > 28 && (
            <text x={c.x} y={c.y + 12} textAnchor="middle" fill={INK} fillOpacity={0.7} fontSize={9} fontWeight={600} pointerEvents="none">
              {formatSize(c.node.sizeOnDisk)}
            </text>
          )}
        </g>
      );
    });
  } else if (props.mode === "flame") {
    body = flameBlocks(items, width, height).map((b) => {
      const sel = isSelected(b.node, props.selected);
      return (
        <g key={b.node.path} transform={`translate(${b.x},${b.y})`} {...handlers(b.node, props)}>
          <rect
            width={b.w}
            height={b.h}
            rx={5}
            fill={colour(b.node)}
            stroke={sel ? "#fff" : "rgba(0,0,0,0.15)"}
            strokeWidth={sel ? 2 : 1}
          />
          {b.w > 44 && b.h > 18 && (
            <text x={8} y={Math.min(16, 0.55 * b.h)} fontSize={11} fontWeight="bold" fill={INK} pointerEvents="none">
              {cutLabel(b.node.name, b.w / 7)}
            </text>
          )}
          {b.w > 64 && b.h > 32 && (
            <text x={8} y={Math.min(30, 0.85 * b.h)} fontSize={10} fill={INK} fillOpacity={0.65} pointerEvents="none">
              {formatSize(b.node.sizeOnDisk)}
            </text>
          )}
        </g>
      );
    });
  } else if (props.mode === "sunburst") {
    const sb = sunburst(items, width, height);
    const disc = Math.max(28, 0.08 * Math.min(width, height));
    body = (
      <>
        {sb.sectors.map((s) => {
          const sel = isSelected(s.node, props.selected);
          const angle = s.a1 - s.a0;
          const thick = s.r1 - s.r0;
          const [lx, ly] = polar(sb.cx, sb.cy, (s.a0 + s.a1) / 2, (s.r0 + s.r1) / 2);
          return (
            <g key={s.node.path} {...handlers(s.node, props)}>
              <path d={s.d} fill={colour(s.node)} stroke={sel ? "#fff" : "rgba(0,0,0,0.2)"} strokeWidth={sel ? 2 : 1} />
              {angle > 0.18 && thick > 18 && (
                <text x={lx} y={ly} textAnchor="middle" fill={INK} fontSize={angle > 0.45 ? 11 : 9} fontWeight="bold" pointerEvents="none">
                  {cutLabel(s.node.name, Math.max(3, 18 * angle))}
                </text>
              )}
              {angle > 0.35 && thick > 28 && (
                <text x={lx} y={ly + 12} textAnchor="middle" fill={INK} fillOpacity={0.65} fontSize={9} pointerEvents="none">
                  {formatSize(s.node.sizeOnDisk)}
                </text>
              )}
            </g>
          );
        })}
        <circle cx={sb.cx} cy={sb.cy} r={disc} fill="var(--surface)" stroke="var(--border)" />
        <text x={sb.cx} y={sb.cy + 4} textAnchor="middle" fontSize={11} fontWeight="bold" fill="var(--text)" pointerEvents="none">
          Home
        </text>
      </>
    );
  }

  return (
    <div ref={ref} className="h-full w-full overflow-hidden" data-testid={`map-${props.mode}`}>
      <svg width={width} height={height} className="block">
        {body}
      </svg>
    </div>
  );
}
