// What Linux's /proc tells about one of the program's processes: which one it is, its memory,
// its main thread's CPU time.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";

// The process whose command name starts with `comm` and whose HOME is `home` (each program run
// has its own home folder), or null.
export function findProcess(comm, home) {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(comm)) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(pid);
    } catch {
      // a process that ended meanwhile, or one we may not look into
    }
  }
  return null;
}

// One field of /proc/<pid>/status as a number (memory fields are in KiB).
export function statusField(pid, field) {
  const found = new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  if (!found) throw new Error(`no ${field} in /proc/${pid}/status`);
  return Number(found[1]);
}

// Starts a new peak: VmHWM falls back to the current resident size.
export function resetPeakMemory(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
}

// CPU seconds the process's main thread has used, user and system together.
export function mainThreadSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  // the fields after the command name, which is in parentheses and may hold blanks
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticksPerSecond = 100;  // USER_HZ on Linux
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}
