#!/usr/bin/env node
// In-view compression benchmark on real photographs, in the real program under Xvfb.
//   ORVANDEL_BIN=build/test/src/orvandel node bench/ui/compress_bench.mjs [--photos DIR] [--modes smart,manual] [--env K=V]...
// --photos DIR: every file directly in DIR, and nothing else. Without it: the nine packaged
// photographs and the 12 MP crop of the shared fixtures.
// For each mode it starts the program afresh (so the peak memory is that mode's alone), adds the
// photos, presses "开始压缩" and reports: the wall time until the button's label returns, the
// longest gap of a 5 ms timer on the page's thread during the run, the encodes per item (done by
// the encoder workers), the encodes beyond those the sequential search needs (speculation that
// lost), the fraction of the run the workers were busy, the load average, and the peak resident
// memory of the program's web process.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { loadAverage, webProcessMemoryMb, webProcessPid } from "./web_process.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(`--${name}`) ? args[args.indexOf(`--${name}`) + 1] : fallback);
const modes = option("modes", "smart,manual").split(",");
const env = Object.fromEntries(args.flatMap((a, i) => (args[i - 1] === "--env" ? [a.split(/=(.*)/s).slice(0, 2)] : [])));
process.env.ORVANDEL_BIN ??= join(root, "build/test/src/orvandel");

function defaultPhotos() {
  const fixtures = "/tmp/orvandel-bench-fixtures";
  execFileSync("bash", [resolve(root, "../shared/fixtures/photos.sh"), fixtures], { stdio: "inherit" });
  const photoDir = join(fixtures, "photos");
  return [...readdirSync(photoDir).sort().map((f) => join(photoDir, f)), join(fixtures, "job-c.jpg")];
}
const folder = option("photos", undefined);
const photos = folder
  ? readdirSync(folder, { withFileTypes: true })
      .filter((e) => e.isFile())
      .map((e) => resolve(folder, e.name))
      .sort()
  : defaultPhotos();

// Every worker answers one decode or encode request at a time, so the time from a request to its
// answer is that worker's busy time. An "encode" request is one encode; a "step" request answers
// with the byte count of every rung it encoded. Encodes are kept per decoded image (its key) with
// their size and quality, so the bench can tell which the sequential search would have made.
const meter = `
  const start = [...document.querySelectorAll(".footer button")].find((b) => b.textContent === "开始压缩");
  const bench = (window.__bench = { encodes: 0, maxStall: 0, t0: 0, t1: 0, busyMs: 0, workers: 0, done: {} });
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      bench.workers++;
      const asked = new Map();
      const post = this.postMessage.bind(this);
      this.postMessage = (message, transfer) => {
        if (message && (message.type === "encode" || message.type === "step" || message.type === "decode"))
          asked.set(message.id, { at: performance.now(), message });
        return post(message, transfer);
      };
      this.addEventListener("message", ({ data }) => {
        const request = asked.get(data && data.id);
        if (!request) return;
        asked.delete(data.id);
        bench.busyMs += performance.now() - request.at;
        const m = request.message;
        const sizes = m.type === "encode" ? (data.ok && data.blob ? [data.blob.size] : []) : m.type === "step" ? (data.sizes ?? []) : [];
        const qualities = m.type === "encode" ? [m.quality] : m.qualities ?? [];
        const list = (bench.done[m.key] ??= []);
        sizes.forEach((bytes, i) => list.push({ w: m.width, q: qualities[i], bytes }));
        bench.encodes += sizes.length;
      });
    }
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

// The encodes the sequential search makes for one image: every candidate up to the first that fits
// (largest size first, then the ladder's order), or all of them and the fallback (quality 0.6,
// which is not on the ladder). The rest of what the workers encoded was speculation that lost.
const targetBytes = 300 * 1024;
function wasted(doneByImage) {
  let extra = 0;
  for (const done of Object.values(doneByImage)) {
    const ladder = done.filter((e) => e.q !== 0.6).sort((a, b) => (a.w !== b.w ? b.w - a.w : b.q - a.q));
    const fit = ladder.findIndex((e) => e.bytes <= targetBytes);
    extra += done.length - (fit < 0 ? done.length : fit + 1);
  }
  return extra;
}

// A web process that ended during the run (a crash, or killed for memory) would leave the run
// waiting until its time-out; the run fails at once instead, with what the program wrote.
async function untilRunEnds(app) {
  const end = Date.now() + 600_000;
  for (;;) {
    if (!webProcessPid(app.home)) throw new Error(`the web process ended during the run:\n${app.output().slice(-2000)}`);
    const bench = await app.session.execute("return window.__bench.t1 ? window.__bench : null;").catch(() => null);
    if (bench) return bench;
    if (Date.now() > end) throw new Error("timed out waiting for the end of the run");
    await new Promise((r) => setTimeout(r, 250));
  }
}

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
    const bench = await untilRunEnds(app);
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
      wastedEncodes: mode === "smart" ? wasted(bench.done) : 0,
      workerBusyFraction: +(bench.busyMs / (bench.workers * (bench.t1 - bench.t0))).toFixed(2),
      webProcessBeforeRunMb: beforeRunMb,
      peakWebProcessMb: webProcessMemoryMb(app.home, "VmHWM"),
      results,
    };
  } finally {
    await app.stop();
  }
}

for (const mode of modes) console.log(JSON.stringify(await runMode(mode), null, 1));
