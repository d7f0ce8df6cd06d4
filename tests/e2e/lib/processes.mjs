// Child processes that must not outlive the test run, whatever happens to it.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

const running = new Set();

function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

// If the test process ends without tearing down (a crash, an uncaught error), take the groups along.
process.on("exit", () => {
  for (const child of running) killGroup(child, "SIGKILL");
});
// Signals end the process without "exit" handlers unless they are caught.
for (const [signal, number] of [["SIGHUP", 1], ["SIGINT", 2], ["SIGTERM", 15]]) {
  process.once(signal, () => process.exit(128 + number));
}

// Starts a command in its own process group, so that stopping it also stops what it started.
export function startGroup(command, args, options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  running.add(child);
  child.once("exit", () => running.delete(child));
  return child;
}

export function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once("exit", resolve));
}

// Processes of a group other than its leader (e.g. the program a driver started, and its helpers).
export function groupMembers(child) {
  const members = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === child.pid) continue;
    try {
      // the fields after the command name, which is in parentheses and may hold spaces
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) === child.pid && fields[0] !== "Z") members.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return members;
}

// Waits until only the group's leader is left, or the time is up.
export async function groupSettled(child, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (groupMembers(child).length > 0 && Date.now() < end)
    await new Promise((resolve) => setTimeout(resolve, 50));
}

// SIGTERM, then SIGKILL if the group has not gone after a grace period.
export async function stopGroup(child, graceMs = 3000) {
  if (!running.has(child)) return;
  killGroup(child, "SIGTERM");
  const timer = setTimeout(() => killGroup(child, "SIGKILL"), graceMs);
  await exited(child);
  clearTimeout(timer);
  killGroup(child, "SIGKILL"); // whatever of the group is left
}
