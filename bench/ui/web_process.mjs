// What the benchmarks read about the program's web process and the machine, from /proc.
import { readFileSync } from "node:fs";

import { findProcess, resetPeakMemory as resetPeakOf, statusField } from "../../tests/e2e/lib/proc.mjs";

// The program's web process is the WebKitWebProcess whose HOME is this run's home folder.
export const webProcessPid = (home) => findProcess("WebKitWebProces", home);

// field: VmRSS for the resident memory now, VmHWM for its peak since start or the last reset.
export function webProcessMemoryMb(home, field) {
  const pid = webProcessPid(home);
  if (!pid) return null;
  try {
    return Math.round(statusField(pid, field) / 1024);
  } catch {
    return null;  // a process that ended meanwhile
  }
}

// Starts a new peak (VmHWM) at the current resident size, so one phase's peak can be read alone.
export function resetPeakMemory(home) {
  resetPeakOf(webProcessPid(home));
}

export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
