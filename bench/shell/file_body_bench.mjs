#!/usr/bin/env node
// What reading and writing a whole file through the channel costs the UI process at its peak.
//   node bench/shell/file_body_bench.mjs [--runs 3] [--mib 100] [BINARY...]
// Each binary (default: build/test/src/orvandel) is a test build of the program; runs alternate
// between them. Per run: the growth of the UI process's peak resident size over one fs:read-file
// and over one fs:write-file of a file of the given size, and the load average.
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { resetPeakMemory, statusField } from "../../tests/e2e/lib/proc.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(`--${name}`) ? Number(args[args.indexOf(`--${name}`) + 1]) : fallback);
const runs = option("runs", 3);
const mib = option("mib", 100);
const binaries = args.filter((a, i) => !a.startsWith("--") && !args[i - 1]?.startsWith("--"));
if (!binaries.length) binaries.push("build/test/src/orvandel");

// Runs `body` in the page and gives the growth of the peak resident size in MiB.
async function peakGrowth(app, pid, body) {
  resetPeakMemory(pid);
  const resident = statusField(pid, "VmRSS");
  const answer = await app.session.evaluate(body);
  if (answer !== true) throw new Error(`the call failed: ${answer}`);
  await new Promise((ok) => setTimeout(ok, 300));
  return (statusField(pid, "VmHWM") - resident) / 1024;
}

async function run(binary) {
  process.env.ORVANDEL_BIN = resolve(binary);
  const app = await launchApp();
  try {
    const pid = app.pid();
    const file = join(app.home, "big.bin");
    writeFileSync(file, Buffer.alloc(mib << 20, 7));
    const read = await peakGrowth(app, pid, `
      const r = await fetch("ipc://localhost/fs%3Aread-file", { method: "POST", body: JSON.stringify({ path: ${JSON.stringify(file)} }) });
      return r.ok && (await r.arrayBuffer()).byteLength === ${mib << 20} || await r.text();`);
    const write = await peakGrowth(app, pid, `
      const head = new TextEncoder().encode(JSON.stringify({ path: ${JSON.stringify(file + ".out")} }));
      const body = new Uint8Array(head.length + 1 + (${mib} << 20));
      body.set(head, 0);
      const r = await fetch("ipc://localhost/fs%3Awrite-file", { method: "POST", body });
      return r.ok || await r.text();`);
    return { read, write, load: readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ") };
  } finally {
    await app.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = Object.fromEntries(binaries.map((b) => [b, []]));
for (let i = 0; i < runs; i++) {
  for (const binary of binaries) {
    const got = await run(binary);
    results[binary].push(got);
    console.log(`${binary} run ${i + 1}: read peak +${got.read.toFixed(0)} MiB, write peak +${got.write.toFixed(0)} MiB, load ${got.load}`);
  }
}
for (const [binary, list] of Object.entries(results))
  console.log(`${binary} median of ${runs}: read peak +${median(list.map((r) => r.read)).toFixed(0)} MiB, ` +
    `write peak +${median(list.map((r) => r.write)).toFixed(0)} MiB (${mib} MiB file)`);
