import { useEffect, useRef, useState, type ReactNode } from "react";
import { getMonitor, stopProcess } from "../../commands";
import { confirmQuestion } from "../../dialogs";
import { formatCount, formatSize } from "../../format";
import type { ListeningPort, MonitorSample } from "../../types";
import { errorText } from "../shared/errorText";
import { Pill } from "../shared/Pill";
import { Bar, RingGauge, Sparkline } from "./Graphics";
import {
  barPercent,
  batteryCycles,
  batteryState,
  clampPercent,
  coresText,
  fanBadge,
  gpuCoresText,
  healthBadge,
  percentText,
  rateText,
  uptimeText,
} from "./logic";
import { startPoller, type Poller } from "./poller";

export const SAMPLE_INTERVAL_MS = 2000;

function Card({ title, badge, children, testId }: { title: string; badge?: ReactNode; children: ReactNode; testId: string }) {
  return (
    <section className="panel flex min-w-0 flex-col gap-1.5 p-4" data-testid={testId}>
      <header className="flex items-center justify-between gap-2">
        <h2 className="text-tiny font-semibold tracking-wide text-muted uppercase">{title}</h2>
        {badge}
      </header>
      {children}
    </section>
  );
}

const Big = ({ children }: { children: ReactNode }) => (
  <div className="text-figure leading-tight font-semibold tabular-nums">{children}</div>
);
const Small = ({ children, testId }: { children: ReactNode; testId?: string }) => (
  <div className="truncate text-small text-muted" data-testid={testId}>
    {children}
  </div>
);

function Cards({ s }: { s: MonitorSample }) {
  const gpu = typeof s.gpuPercent === "number" ? s.gpuPercent : 0;
  const b = s.battery;
  return (
    <div className="grid grid-cols-4 gap-3">
      <Card title="Health" testId="card-health" badge={<Pill tone="green">{s.healthLabel}</Pill>}>
        <div className="flex items-baseline gap-1.5">
          <Big>{s.healthScore}</Big>
          <span className="text-small text-muted">of 100</span>
        </div>
        <Small>{s.machine}</Small>
        <Small testId="uptime">{uptimeText(s.uptimeSecs)}</Small>
      </Card>
      <Card title="CPU" testId="card-cpu" badge={<Pill>{percentText(s.cpuPercent)}</Pill>}>
        <Big>{percentText(s.cpuPercent)}</Big>
        <Sparkline values={s.cpuHistory ?? []} />
        <Small>{coresText(s.cpuCores)}</Small>
      </Card>
      <Card title="GPU" testId="card-gpu" badge={<Pill>{percentText(gpu)}</Pill>}>
        <Big>{percentText(gpu)}</Big>
        <Sparkline values={[gpu, 0.8 * gpu, gpu]} color="#5ac8fa" />
        <Small>{gpuCoresText(s.gpuCores)}</Small>
      </Card>
      <Card title="Memory" testId="card-memory" badge={<Pill tone="green">{`Pressure ${percentText(s.memoryPressure)}`}</Pill>}>
        <Big>{formatSize(s.memoryUsed)}</Big>
        <Bar percent={barPercent(s.memoryUsed, s.memoryTotal)} color="#34c759" />
        <Small>{`${formatSize(s.memoryTotal)} · swap ${formatSize(s.swapUsed)}`}</Small>
      </Card>
      <Card title="Battery" testId="card-battery" badge={<Pill>{healthBadge(b.healthPercent)}</Pill>}>
        <div className="flex items-center gap-3">
          <RingGauge percent={b.percent} label={percentText(b.percent)} />
          <div className="min-w-0">
            <div className="text-body font-semibold" data-testid="battery-state">
              {batteryState(b)}
            </div>
            <Small testId="battery-cycles">{batteryCycles(b)}</Small>
          </div>
        </div>
      </Card>
      <Card title="Disk" testId="card-disk">
        <div className="flex items-baseline gap-1.5">
          <Big>{formatSize(s.diskAvailable)}</Big>
          <span className="text-small text-muted">free</span>
        </div>
        <Bar percent={clampPercent(s.diskUsedPct)} color="#3a3a3c" />
        <Small>{`${formatSize(s.diskTotal)} · ${percentText(s.diskUsedPct)} used`}</Small>
      </Card>
      <Card title="Network" testId="card-network" badge={<Pill testId="net-down">{`${rateText(s.netDownBps)} down`}</Pill>}>
        <Sparkline values={s.netHistoryDown ?? []} />
        <Small testId="net-up">{`${rateText(s.netUpBps)} up`}</Small>
      </Card>
      <Card title="Fan" testId="card-fan" badge={<Pill testId="fan-badge">{fanBadge(s.fanRpm)}</Pill>}>
        <Big>
          <span data-testid="fan-rpm">{`${s.fanRpm} RPM`}</span>
        </Big>
        <Small>{s.fanLabel}</Small>
      </Card>
    </div>
  );
}

const TH = "px-3 py-2 text-left text-[10px] font-semibold tracking-wide text-muted uppercase";
const TD = "px-3 py-1.5 whitespace-nowrap";
// The figures' columns take the width of their text and the name column the
// rest, cut with "…", so no figure is cut at the narrowest window.
const FILL = "w-full max-w-0";

function PanelHead({ title, count, note }: { title: string; count: number; note: string }) {
  return (
    <header className="flex items-center justify-between gap-2 px-4 pt-3 pb-1">
      <div className="flex items-center gap-2 text-body font-semibold">
        {title}
        <Pill>{formatCount(count)}</Pill>
      </div>
      <span className="text-tiny text-muted">{note}</span>
    </header>
  );
}

function Processes({ s }: { s: MonitorSample }) {
  return (
    <section className="panel min-w-0 overflow-hidden" style={{ flex: 1.4 }} data-testid="processes">
      <PanelHead title="Processes" count={s.processes.length} note="By CPU · every 2 s" />
      <table className="w-full text-small">
        <thead>
          <tr>
            <th className={`${TH} ${FILL}`}>Name</th>
            <th className={TH}>PID</th>
            <th className={TH}>CPU</th>
            <th className={TH}>PWR</th>
            <th className={TH}>MEM</th>
          </tr>
        </thead>
        <tbody>
          {s.processes.map((p, i) => (
            <tr key={`${p.pid}-${i}`} className="border-t border-border">
              <td className={`${TD} ${FILL} relative truncate`} title={p.name}>
                {i === 0 && <span className="absolute top-1 bottom-1 left-0 w-[3px] rounded-r bg-[#0a84ff]" />}
                {p.name}
              </td>
              <td className={`${TD} tabular-nums text-muted`}>{p.pid}</td>
              <td className={TD}>
                <div className="flex items-center gap-2">
                  <div className="h-1 w-10 shrink-0 overflow-hidden rounded-full bg-chip">
                    <div className="h-full bg-[#0a84ff]" style={{ width: `${clampPercent(p.cpu)}%` }} />
                  </div>
                  <span className="tabular-nums">{`${(p.cpu ?? 0).toFixed(1)}%`}</span>
                </div>
              </td>
              <td className={`${TD} tabular-nums`}>{`${(p.powerEst ?? 0).toFixed(1)} W`}</td>
              <td className={`${TD} tabular-nums`}>{formatSize(p.mem)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function Ports({ s, onStop }: { s: MonitorSample; onStop: (port: ListeningPort) => void }) {
  return (
    <section className="panel min-w-0 overflow-hidden" style={{ flex: 1 }} data-testid="ports">
      <PanelHead title="Listening ports" count={s.ports.length} note="TCP · every 2 s" />
      <table className="w-full text-small">
        <thead>
          <tr>
            <th className={TH}>Port</th>
            <th className={`${TH} ${FILL}`}>Process</th>
            <th className={TH}>Address</th>
            <th className={TH} />
          </tr>
        </thead>
        <tbody>
          {s.ports.map((p, i) => (
            <tr key={`${p.port}-${p.pid}-${i}`} className="border-t border-border" data-testid="port-row">
              <td className={`${TD} tabular-nums`}>{`:${p.port}`}</td>
              <td className={`${TD} ${FILL} truncate`} title={p.process}>
                {p.process}
              </td>
              <td className={`${TD} text-muted`}>{p.address}</td>
              <td className={`${TD} text-right`}>
                <button
                  type="button"
                  className="btn-secondary px-2 py-0.5 text-tiny hover:bg-hover"
                  onClick={() => onStop(p)}
                >
                  Stop
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

/** Live system figures, sampled every two seconds while shown. */
export function MonitorView() {
  const [sample, setSample] = useState<MonitorSample | null>(null);
  const [error, setError] = useState<string | null>(null);
  const poller = useRef<Poller | null>(null);

  useEffect(() => {
    const p = startPoller({
      sample: getMonitor,
      onSample: (s) => {
        setSample(s);
        setError(null);
      },
      onError: (e) => setError(errorText(e)),
      intervalMs: SAMPLE_INTERVAL_MS,
    });
    poller.current = p;
    return () => {
      p.stop();
      poller.current = null;
    };
  }, []);

  // The row's own process and pid are taken when it is clicked, so a sample
  // that replaces the list while the question is open changes nothing.
  const stop = async ({ process, pid }: ListeningPort) => {
    if (!(await confirmQuestion(`Stop ${process} (PID ${pid})?`))) return;
    try {
      await stopProcess(pid);
    } catch {
      return;
    }
    poller.current?.refresh();
  };

  if (!sample) {
    return (
      <div className="flex h-full items-center justify-center p-8 text-body text-muted" data-testid="view">
        <span data-testid="monitor-waiting">{error ?? "Sampling…"}</span>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="view">
      <h1 className="sr-only">Monitor</h1>
      <Cards s={sample} />
      <div className="flex items-start gap-3">
        <Processes s={sample} />
        <Ports s={sample} onStop={(p) => void stop(p)} />
      </div>
    </div>
  );
}
