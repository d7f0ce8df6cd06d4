// What the benchmarks read about the program's web process and the machine, from /proc.
import { readFileSync, readdirSync } from "node:fs";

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

// Every process whose command name starts with `comm` and whose HOME is `home`.
function findProcesses(comm, home) {
  return readdirSync("/proc")
    .filter((p) => /^\d+$/.test(p))
    .filter((pid) => {
      try {
        return (
          readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(comm) &&
          readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)
        );
      } catch {
        return false; // ended meanwhile, or not ours to look into
      }
    })
    .map(Number);
}

export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];

// The highest peak resident memory (VmHWM) of the run's web processes: a page from another origin
// may be given a web process of its own.
export function webProcessPeakMb(home) {
  let peak = null;
  for (const pid of findProcesses("WebKitWebProces", home)) {
    try {
      peak = Math.max(peak ?? 0, Math.round(statusField(pid, "VmHWM") / 1024));
    } catch {
      // ended meanwhile
    }
  }
  return peak;
}
