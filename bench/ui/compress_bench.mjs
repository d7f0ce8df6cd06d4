#!/usr/bin/env node
// In-view compression benchmark on real photographs, in the real program under Xvfb.
//   ORVANDEL_BIN=build/test/src/orvandel node bench/ui/compress_bench.mjs [--photos DIR] [--modes smart,manual] [--env K=V]...
// For each mode it starts the program afresh (so the peak memory is that mode's alone), adds the
// photos, presses "开始压缩" and reports: the wall time until the button's label returns, the
// longest gap of a 5 ms timer on the page's thread during the run, the encodes per item (requests
// sent to the encoder workers), and the peak resident memory of the program's web process.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { loadAverage, webProcessMemoryMb } from "./web_process.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(`--${name}`) ? args[args.indexOf(`--${name}`) + 1] : fallback);
const modes = option("modes", "smart,manual").split(",");
const env = Object.fromEntries(args.flatMap((a, i) => (args[i - 1] === "--env" ? [a.split(/=(.*)/s).slice(0, 2)] : [])));
process.env.ORVANDEL_BIN ??= join(root, "build/test/src/orvandel");

let fixtures = option("photos", undefined);
if (!fixtures) {
  fixtures = "/tmp/orvandel-bench-fixtures";
  execFileSync("bash", [resolve(root, "../shared/fixtures/photos.sh"), fixtures], { stdio: "inherit" });
}
// The set: the nine packaged photographs (6-16 MP) and the 12 MP crop.
const photoDir = join(fixtures, "photos");
const photos = [...readdirSync(photoDir).sort().map((f) => join(photoDir, f)), join(fixtures, "job-c.jpg")];

const meter = `
  const start = [...document.querySelectorAll(".footer button")].find((b) => b.textContent === "开始压缩");
  const bench = (window.__bench = { encodes: 0, maxStall: 0, t0: 0, t1: 0 });
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, transfer) {
    if (message && message.type === "encode") bench.encodes++;
    return post.call(this, message, transfer);
  };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (bench.t0 && !bench.t1 && now - last > bench.maxStall) {
      bench.maxStall = now - last;
      bench.stallEndedAt = now - bench.t0;
    }
    last = now;
  }, 5);
  start.addEventListener("click", () => { bench.t0 = performance.now(); last = bench.t0; }, { capture: true });
  new MutationObserver(() => {
    if (bench.t0 && !bench.t1 && start.textContent === "开始压缩") bench.t1 = performance.now();
  }).observe(start, { childList: true, characterData: true, subtree: true });
  start.click();`;

async function runMode(mode) {
  const app = await launchApp({ env });
  const { session } = app;
  try {
    await session.waitFor(() => session.execute("return !!document.querySelector('input.hidden-file');"), {
      what: "the main view",
    });
    await session.setFiles(await session.find("input.hidden-file"), photos);
    await session.waitFor(
      async () => (await session.execute("return document.querySelectorAll('.file-item').length;")) === photos.length,
      { timeoutMs: 120_000, what: "every photo in the list" },
    );
    if (mode === "manual") await session.execute("document.querySelectorAll('.mode-btn')[1].click();");
    const beforeRunMb = webProcessMemoryMb(app.home, "VmRSS");
    await session.execute(meter);
    const bench = await session.waitFor(() => session.execute("return window.__bench.t1 ? window.__bench : null;"), {
      timeoutMs: 600_000,
      intervalMs: 250,
      what: "the end of the run",
    });
    const results = await session.execute(
      "return [...document.querySelectorAll('.file-item .file-meta')].map((m) => m.firstElementChild.textContent + ': ' + m.lastElementChild.textContent);",
    );
    return {
      mode,
      env,
      photos: photos.length,
      wallS: +((bench.t1 - bench.t0) / 1000).toFixed(2),
      longestStallMs: Math.round(bench.maxStall),
      longestStallEndedAtS: +((bench.stallEndedAt ?? 0) / 1000).toFixed(2),
      loadAverage: loadAverage(),
      encodes: bench.encodes,
      encodesPerItem: +(bench.encodes / photos.length).toFixed(1),
      webProcessBeforeRunMb: beforeRunMb,
      peakWebProcessMb: webProcessMemoryMb(app.home, "VmHWM"),
      results,
    };
  } finally {
    await app.stop();
  }
}

for (const mode of modes) console.log(JSON.stringify(await runMode(mode), null, 1));
