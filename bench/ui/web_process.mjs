// What the benchmarks read about the program's web process and the machine, from /proc.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";

// The program's web process is the WebKitWebProcess whose HOME is this run's home folder.
export function webProcessPid(home) {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return pid;
    } catch {
      // a process that ended meanwhile
    }
  }
  return null;
}

// field: VmRSS for the resident memory now, VmHWM for its peak since start or the last reset.
export function webProcessMemoryMb(home, field) {
  const pid = webProcessPid(home);
  if (!pid) return null;
  try {
    const kb = new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return Math.round(Number(kb[1]) / 1024);
  } catch {
    return null;
  }
}

// Starts a new peak (VmHWM) at the current resident size, so one phase's peak can be read alone.
export function resetPeakMemory(home) {
  writeFileSync(`/proc/${webProcessPid(home)}/clear_refs`, "5");
}

export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
