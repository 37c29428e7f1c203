// A small /proc for the devhost's --proc-root and the stand-in answers of the
// monitor's tools: two processors, 8 GiB with 2 GiB used, three processes.
import path from "node:path";
import fs from "node:fs";

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

function pidStat(pid, name, ticks, rssPages) {
  return `${pid} (${name}) S 1 1 1 0 -1 4194560 0 0 0 0 ${ticks} 0 0 0 20 0 1 0 100 2000000 ${rssPages} 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n`;
}

/**
 * Says in the fixture below root that the kernel booted `uptime` seconds ago
 * (written whole, so that a sample never reads half of it).
 */
export function setUptime(root, uptime) {
  const boot = Math.floor(Date.now() / 1000) - uptime;
  const file = path.join(root, "stat");
  write(`${file}.new`, `cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0 0 0\ncpu1 50 0 50 400 0 0 0 0 0 0\nbtime ${boot}\n`);
  fs.renameSync(`${file}.new`, file);
}

/** Writes the fixture below root; the kernel booted `uptime` seconds ago. */
export function makeProc(root, { uptime = 3700 } = {}) {
  setUptime(root, uptime);
  write(
    path.join(root, "meminfo"),
    "MemTotal:        8388608 kB\nMemFree:          100000 kB\nMemAvailable:    6291456 kB\nSwapTotal:          2048 kB\nSwapFree:           1024 kB\n",
  );
  write(
    path.join(root, "net/dev"),
    "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n  eth0: 1000 1 0 0 0 0 0 0 500 1 0 0 0 0 0 0\n",
  );
  write(path.join(root, "1/stat"), pidStat(1, "launchd", 5, 100));
  write(path.join(root, "300/stat"), pidStat(300, "Safari", 5, 40000));
  write(path.join(root, "512/stat"), pidStat(512, "postgres", 5, 2000));
  fs.mkdirSync(path.join(root, "self"), { recursive: true });
  return root;
}

export const PMSET_DISCHARGING =
  "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=4653155)\t62%; discharging; 2:05 remaining present: true\n";
export const PMSET_NO_ESTIMATE = "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t40%; discharging; (no estimate)\n";
export const IOREG =
  '+-o AppleSmartBattery  <class AppleSmartBattery>\n    {\n      "CycleCount" = 321\n      "AppleRawMaxCapacity" = 4500\n      "DesignCapacity" = 5000\n    }\n';
export const LSOF =
  "COMMAND   PID  USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n" +
  "postgres  512 alice    7u  IPv4 0x3      0t0  TCP 127.0.0.1:5432 (LISTEN)\n" +
  "node     4100 alice   21u  IPv4 0x1      0t0  TCP *:3000 (LISTEN)\n";

/** The stand-in answers, with any of them replaced. */
export function toolEnv(over = {}) {
  return {
    QV_PMSET_OUT: PMSET_DISCHARGING,
    QV_IOREG_OUT: IOREG,
    QV_LSOF_OUT: LSOF,
    QV_SW_VERS_OUT: "14.5\n",
    QV_SYSCTL_OUT: "Apple M2 Pro\n",
    ...over,
  };
}
