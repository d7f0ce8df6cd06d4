#!/usr/bin/env node
// What a refused call with a huge body costs the UI process: the program against the web
// engine's own floor (refuse_floor, a bare window whose handler never touches the body).
//   node bench/shell/refused_body_bench.mjs BUILD_DIR [--runs 3] [--mib 250]
// BUILD_DIR is a test build (it holds src/orvandel and bench/refuse_floor). Each run starts a
// fresh process; a page on a loopback server (a remote origin) sends one no-cors POST of the
// given size to ipc://. Runs alternate between the two. Per run it prints the main thread's CPU
// time and the growth of the peak resident size over the call, and the load average.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { startDisplay } from "../../tests/e2e/lib/display.mjs";
import { programEnvironment, newHome, removeHome } from "../../tests/e2e/lib/app.mjs";
import { mainThreadSeconds, resetPeakMemory, statusField } from "../../tests/e2e/lib/proc.mjs";

const args = process.argv.slice(2);
const build = resolve(args[0] ?? "build/test");
const option = (name, fallback) => (args.includes(`--${name}`) ? Number(args[args.indexOf(`--${name}`) + 1]) : fallback);
const runs = option("runs", 3);
const mib = option("mib", 250);
process.env.ORVANDEL_BIN ??= `${build}/src/orvandel`;

// The remote page: one POST each time the bench answers its /go.
let go;
let done;
const server = createServer((req, res) => {
  if (req.url === "/go") return void (go = () => res.end("go"));
  if (req.url === "/done") {
    res.end("ok");
    return void done?.();
  }
  res.setHeader("content-type", "text/html");
  res.end(`<!doctype html><title>remote</title><script>
    (async () => {
      await fetch("/go");
      try {
        await fetch("ipc://localhost/fs%3Aexists", { method: "POST", mode: "no-cors", body: new Uint8Array(${mib} << 20) });
      } catch {}
      await fetch("/done");
    })();
  </script>`);
});
await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
const remote = `http://127.0.0.1:${server.address().port}/remote.html`;

async function measure(pid) {
  while (!go) await sleep(20);
  const finished = new Promise((ok) => (done = ok));
  resetPeakMemory(pid);
  const rss = statusField(pid, "VmRSS");
  const cpu = mainThreadSeconds(pid);
  go();
  await finished;
  await sleep(500);  // the answer and what follows it
  const result = {
    mainThreadS: mainThreadSeconds(pid) - cpu,
    peakGrowthMiB: (statusField(pid, "VmHWM") - rss) / 1024,
    load: readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
  };
  go = undefined;
  return result;
}

async function floorRun() {
  const display = await startDisplay();
  const home = newHome();
  const child = spawn(`${build}/bench/refuse_floor`, [remote], {
    env: programEnvironment(home, display.display),
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    await new Promise((ok) => child.stdout.on("data", (d) => String(d).includes("ready") && ok()));
    return await measure(child.pid);
  } finally {
    child.kill();
    await display.stop();
    removeHome(home);
  }
}

async function programRun() {
  const app = await launchApp();
  try {
    const pid = app.pid();
    await app.session.evaluate(`
      const frame = document.createElement("iframe");
      frame.src = ${JSON.stringify(remote)};
      await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });`);
    return await measure(pid);
  } finally {
    await app.stop();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { floor: [], program: [] };
for (let i = 0; i < runs; i++) {
  for (const [name, run] of [["floor", floorRun], ["program", programRun]]) {
    const got = await run();
    results[name].push(got);
    console.log(`${name} run ${i + 1}: main thread ${got.mainThreadS.toFixed(2)} s, peak +${got.peakGrowthMiB.toFixed(0)} MiB, load ${got.load}`);
  }
}
for (const [name, list] of Object.entries(results))
  console.log(`${name} median of ${runs}: main thread ${median(list.map((r) => r.mainThreadS)).toFixed(2)} s, ` +
    `peak +${median(list.map((r) => r.peakGrowthMiB)).toFixed(0)} MiB (${mib} MiB body)`);
server.close();
