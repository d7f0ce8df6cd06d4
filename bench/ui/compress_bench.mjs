#!/usr/bin/env node
// In-view compression benchmark on real photographs, in the real program under Xvfb: the
// program's engine against the plain reference page of bench/ui/reference/, run in the same
// program, interleaved run by run.
//   ORVANDEL_BIN=build/test/src/orvandel node bench/ui/compress_bench.mjs
//     [--photos DIR[,DIR...]] [--runs N] [--engines ours,reference] [--modes smart,manual] [--cores N] [--env K=V]...
// --photos: one or more sets, each every file directly in DIR and nothing else. Without it: the
// nine packaged photographs and the 12 MP crop of the shared fixtures.
// Each run starts the program afresh (so the peak memory is that run's alone), adds the photos,
// presses "开始压缩" and reports: the wall time until the button's label returns, the longest gap
// of a 5 ms timer on the page's thread from the press until the results are shown (half a second
// after the label returned) and when it ended, the encodes per item, the encodes beyond those the
// sequential search needs (speculation that lost), the fraction of the run the workers were busy,
// the load average before and after the run, the peak resident memory of the web process (and its
// size before the run), and every output's size, dimensions and digest. The reference runs smart
// mode only; after the runs, every output of every run is compared with the reference's.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { loadAverage, webProcessMemoryMb, webProcessPeakMb } from "./web_process.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(`--${name}`) ? args[args.indexOf(`--${name}`) + 1] : fallback);
const modes = option("modes", "smart").split(",");
const engines = option("engines", "ours,reference").split(",");
const runs = Number(option("runs", "1"));
// --cores N: the engine is told the machine has N cores (it derives its worker count from them).
const cores = option("cores", undefined);
const env = Object.fromEntries(args.flatMap((a, i) => (args[i - 1] === "--env" ? [a.split(/=(.*)/s).slice(0, 2)] : [])));
process.env.ORVANDEL_BIN ??= join(root, "build/test/src/orvandel");
const TARGET_BYTES = 300 * 1024;

function defaultPhotos() {
  const fixtures = "/tmp/orvandel-bench-fixtures";
  execFileSync("bash", [resolve(root, "../shared/fixtures/photos.sh"), fixtures], { stdio: "inherit" });
  const photoDir = join(fixtures, "photos");
  return [...readdirSync(photoDir).sort().map((f) => join(photoDir, f)), join(fixtures, "job-c.jpg")];
}
const filesIn = (folder) =>
  readdirSync(folder, { withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => resolve(folder, e.name))
    .sort();
const sets = option("photos", undefined)?.split(",").map((dir) => ({ name: dir, photos: filesIn(dir) })) ?? [
  { name: "fixtures", photos: defaultPhotos() },
];

// The reference page, served from loopback to the program's web view.
const types = { ".html": "text/html", ".js": "text/javascript" };
const server = createServer((req, res) => {
  const name = new URL(req.url, "http://x").pathname.replace(/^\/+/, "") || "index.html";
  if (!/^[\w.-]+$/.test(name)) return res.writeHead(404).end();
  try {
    const body = readFileSync(join(here, "reference", name));
    res.writeHead(200, { "content-type": types[extname(name)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const referenceUrl = `http://127.0.0.1:${server.address().port}/index.html`;

// The page thread's stall meter: the longest gap between ticks of a 5 ms timer from the press of
// `start` until half a second after its label returned (the results are then written and shown).
const stallMeter = (startButton) => `
  const start = ${startButton};
  const bench = (window.__bench = { encodes: 0, maxStall: 0, t0: 0, t1: 0, shown: 0, lastAnswer: 0, busyMs: 0, workers: 0, done: {} });
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (bench.t0 && !bench.shown && now - last > bench.maxStall) {
      bench.maxStall = now - last;
      bench.stallEndedAt = now - bench.t0;
    }
    // The end of the run: the longest gap from the label's return (and the second before it, when
    // the last results come in) until the results are shown.
    if (bench.t1 && !bench.shown) bench.endStall = Math.max(bench.endStall ?? 0, now - last);
    if (bench.t1 && !bench.shown && now - bench.t1 >= 500) bench.shown = now;
    last = now;
  }, 5);
  start.addEventListener("click", () => { bench.t0 = performance.now(); last = bench.t0; }, { capture: true });
  new MutationObserver(() => {
    if (bench.t0 && !bench.t1 && start.textContent === "开始压缩") {
      bench.t1 = performance.now();
      bench.endStall = Math.max(bench.endStall ?? 0, bench.t1 - last);
    }
  }).observe(start, { childList: true, characterData: true, subtree: true });`;

// Each list row's item, read from the row's React props. A row's element may point at either of
// React's two copies of its fiber, the one last drawn or the one before; after a run only the one
// last drawn has the output.
const rowItem = `
  const rowItem = (row) => {
    let fiber = row[Object.keys(row).find((k) => k.startsWith("__reactFiber$"))];
    while (fiber && !(fiber.memoizedProps && fiber.memoizedProps.item)) fiber = fiber.return;
    if (!fiber) return undefined;
    const items = [fiber, fiber.alternate].filter(Boolean).map((f) => f.memoizedProps.item).filter(Boolean);
    return items.find((i) => i.outBlob) ?? items[0];
  };`;

// The engine's costs per pixel, as its budget counts them, so the meter can follow that count.
const costs = Object.fromEntries(
  [...readFileSync(join(root, "ui/src/workers/costs.ts"), "utf8").matchAll(/export const (\w+)_BYTES_PER_PIXEL = ([\d.]+);/g)].map(
    (m) => [m[1], Number(m[2])],
  ),
);

// Every engine worker answers one decode or step request at a time, so the time from a request to
// its answer is that worker's busy time. A step answers with the byte count of every rung it
// encoded; encodes are kept per decoded image (its key) with their size and quality, so the bench
// can tell which the sequential search would have made.
const engineMeter = `${rowItem}
  const costs = ${JSON.stringify(costs)};
  // What the budget counts, followed from the messages: held images from their decode's answer to
  // their release, copies from their making to their item's release, steps while in flight.
  const counted = { held: new Map(), copies: new Map(), drawn: new Map(), steps: 0, peak: 0, pixels: new Map() };
  // A decode is counted from its request, at the size the list measured, as the pool counts it.
  const listed = new Map();
  for (const row of document.querySelectorAll(".file-item")) {
    const item = rowItem(row);
    if (item) listed.set(item.file, item.orig.w * item.orig.h);
  }
  const count = () => {
    let bytes = counted.steps;
    for (const [, d] of counted.drawn) bytes += d.bytes;
    for (const b of counted.held.values()) bytes += b;
    for (const b of counted.copies.values()) bytes += b;
    bench.countedNow = bytes;
    if (bytes > counted.peak) { counted.peak = bytes; bench.countedPeakAtS = (performance.now() - bench.t0) / 1000; }
    bench.countedPeakBytes = counted.peak;
  };
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      bench.workers++;
      const asked = new Map();
      const post = this.postMessage.bind(this);
      this.postMessage = (message, transfer) => {
        if (message && (message.type === "step" || message.type === "decode" || message.type === "copy"))
          asked.set(message.id, { at: performance.now(), message });
        if (message && message.type === "step") {
          counted.steps += message.width * message.height * costs.STEP;
          const pixels = counted.pixels?.get(message.key) ?? 0;
          counted.drawn.set(this, { key: message.key, bytes: message.lent ? pixels * costs.DRAWN : 0 });
        }
        if (message && message.type === "decode" && listed.has(message.blob)) {
          counted.pixels.set(message.key, listed.get(message.blob));
          counted.held.set(message.key, listed.get(message.blob) * costs.HELD);
        }
        if (message && message.type === "release") {
          counted.held.delete(message.key);
          counted.copies.delete(message.key);
          for (const [w, d] of counted.drawn) if (d.key === message.key) counted.drawn.delete(w);
        }
        count();
        return post(message, transfer);
      };
      this.addEventListener("message", ({ data }) => {
        const request = asked.get(data && data.id);
        if (!request) return;
        asked.delete(data.id);
        const m = request.message;
        if (m.type === "copy") {
          const pixels = counted.pixels?.get(m.key) ?? 0;
          counted.copies.set(m.key, (counted.copies.get(m.key) ?? 0) + (data.copies?.length ?? 0) * pixels * costs.COPY);
          return count();
        }
        if (m.type === "step") counted.steps -= m.width * m.height * costs.STEP;
        if (m.type === "decode" && data.ok) {
          counted.pixels.set(m.key, data.width * data.height);
          counted.held.set(m.key, data.width * data.height * costs.HELD);
        }
        count();
        const now = performance.now();
        bench.busyMs += now - request.at;
        bench.lastAnswer = now;
        const sizes = m.type === "step" ? (data.sizes ?? []) : [];
        const list = (bench.done[m.key] ??= []);
        sizes.forEach((bytes, i) => list.push({ w: m.width, q: m.qualities[i], bytes }));
        bench.encodes += sizes.length;
      });
    }
  };`;

// A digest of each output's bytes (two 32-bit FNV-1a hashes), computed in the page.
const digest = `
  const digest = async (blob) => {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let a = 0x811c9dc5, b = 0x9747b28c;
    for (let i = 0; i < bytes.length; i++) {
      a = Math.imul(a ^ bytes[i], 16777619);
      b = Math.imul(b ^ bytes[bytes.length - 1 - i], 16777619);
    }
    return (a >>> 0).toString(16).padStart(8, "0") + (b >>> 0).toString(16).padStart(8, "0");
  };`;

// The outputs as the list holds them.
const ourOutputs = `${digest}${rowItem}
  const out = [];
  for (const row of document.querySelectorAll(".file-item")) {
    const item = rowItem(row);
    out.push(item.outBlob
      ? { name: item.file.name, bytes: item.outBlob.size, w: item.out.w, h: item.out.h, digest: await digest(item.outBlob) }
      : { name: item.file.name, missing: true });
  }
  return out;`;
const referenceOutputs = `${digest}
  const out = [];
  for (const r of window.__reference.results) out.push({ name: r.name, bytes: r.blob.size, w: r.w, h: r.h, digest: await digest(r.blob) });
  return out;`;

// The encodes the sequential search makes for one image: every candidate up to the first that fits
// (largest size first, then the ladder's order), or all of them and the fallback (quality 0.6,
// which is not on the ladder). The rest of what the workers encoded was speculation that lost.
function wasted(doneByImage) {
  let extra = 0;
  for (const done of Object.values(doneByImage)) {
    const ladder = done.filter((e) => e.q !== 0.6).sort((a, b) => (a.w !== b.w ? b.w - a.w : b.q - a.q));
    const fit = ladder.findIndex((e) => e.bytes <= TARGET_BYTES);
    extra += done.length - (fit < 0 ? done.length : fit + 1);
  }
  return extra;
}

// A web process that ended during the run (a crash, or killed for memory) would leave the run
// waiting until its time-out; the run fails at once instead, with what the program wrote.
// `sample(rssMb, value)` sees the web process's resident size beside each answer of the script.
async function until(app, script, sample = () => undefined) {
  const end = Date.now() + 900_000;
  for (;;) {
    const rss = webProcessMemoryMb(app.home, "VmRSS");
    if (!rss) throw new Error(`the web process ended during the run:\n${app.output().slice(-2000)}`);
    const value = await app.session.execute(script).catch(() => null);
    if (value?.done) return value.done;
    if (value) sample(rss, value);
    if (Date.now() > end) throw new Error("timed out waiting for the end of the run");
    await new Promise((r) => setTimeout(r, 250));
  }
}

// Waits until every photo is taken and every thumbnail the list shows has loaded, as a user
// sees the list before pressing the button.
async function addPhotos(session, input, photos, rows) {
  await session.setFiles(await session.find(input), photos);
  await session.waitFor(async () => (await session.execute(`return ${rows};`)) === photos.length, {
    timeoutMs: 180_000,
    what: "every photo taken",
  });
  await session.waitFor(
    () => session.execute("return [...document.querySelectorAll('img[src]')].every((i) => i.complete);"),
    { timeoutMs: 120_000, what: "the thumbnails shown" },
  );
  // A shown thumbnail is decoded when it is first painted; the run starts once they all are.
  await session.evaluate("await Promise.all([...document.querySelectorAll('img[src]')].map((i) => i.decode().catch(() => null)));");
  await new Promise((r) => setTimeout(r, 2000));
}

async function runOurs(set, mode) {
  const app = await launchApp({ env });
  const { session } = app;
  try {
    await session.waitFor(() => session.execute("return !!document.querySelector('input.hidden-file');"), {
      what: "the main view",
    });
    await addPhotos(session, "input.hidden-file", set.photos, "document.querySelectorAll('.file-item').length");
    if (mode === "manual") await session.execute("document.querySelectorAll('.mode-btn')[1].click();");
    const beforeRunMb = webProcessMemoryMb(app.home, "VmRSS");
    const loadBefore = loadAverage();
    const button = `[...document.querySelectorAll(".footer button")].find((b) => b.textContent === "开始压缩")`;
    const told = cores ? `Object.defineProperty(navigator, "hardwareConcurrency", { value: ${Number(cores)} });` : "";
    await session.execute(`${told}${stallMeter(button)}${engineMeter} start.click();`);
    // The largest resident size seen while polling, with what the budget counted at that moment.
    let largest = { rss: 0, countedMb: 0 };
    const startedAt = Date.now();
    const timeline = []; // "seconds:resident MB/counted MB", about one a second
    const bench = await until(
      app,
      "const b = window.__bench; return b.shown ? { done: b } : { counted: b.countedNow ?? 0 };",
      (rss, { counted }) => {
        const t = (Date.now() - startedAt) / 1000;
        if (t >= timeline.length) timeline.push(`${t.toFixed(0)}:${rss}/${Math.round(counted / 2 ** 20)}`);
        if (rss > largest.rss) largest = { rss, countedMb: Math.round(counted / 2 ** 20), atS: +((Date.now() - startedAt) / 1000).toFixed(1) };
      },
    );
    const peak = webProcessPeakMb(app.home);
    const loadAfter = loadAverage();
    const outputs = await session.evaluate(ourOutputs);
    const wall = bench.t1 - bench.t0;
    return {
      engine: "ours",
      mode,
      wallS: +(wall / 1000).toFixed(2),
      longestStallMs: Math.round(bench.maxStall),
      longestStallEndedAtS: +((bench.stallEndedAt ?? 0) / 1000).toFixed(2),
      endStallMs: Math.round(bench.endStall ?? 0),
      lastAnswerAtS: +((bench.lastAnswer - bench.t0) / 1000).toFixed(2),
      load: `${loadBefore} -> ${loadAfter}`,
      workers: bench.workers,
      encodes: bench.encodes,
      encodesPerItem: +(bench.encodes / set.photos.length).toFixed(1),
      wastedEncodes: mode === "smart" ? wasted(bench.done) : 0,
      workerBusyFraction: +(bench.busyMs / (bench.workers * wall)).toFixed(2),
      webProcessBeforeRunMb: beforeRunMb,
      peakWebProcessMb: peak,
      countedPeakMb: Math.round((bench.countedPeakBytes ?? 0) / 2 ** 20),
      countedPeakAtS: +(bench.countedPeakAtS ?? 0).toFixed(2),
      peakOverBeforePlusCounted: +(peak / (beforeRunMb + (bench.countedPeakBytes ?? 0) / 2 ** 20)).toFixed(2),
      largestSampledMb: largest.rss,
      countedThenMb: largest.countedMb,
      largestSampledAtS: largest.atS,
      timeline: timeline.join(" "),
      outputs,
    };
  } finally {
    await app.stop();
  }
}

async function runReference(set) {
  const app = await launchApp({ env });
  const { session } = app;
  try {
    await session.navigate(referenceUrl);
    await session.waitFor(() => session.execute("return !!window.__reference;"), { what: "the reference page" });
    await addPhotos(session, "#files", set.photos, "document.getElementById('files').files.length");
    const loadBefore = loadAverage();
    await session.execute(`${stallMeter("document.getElementById('start')")} start.click();`);
    const bench = await until(app, "return window.__bench.shown ? { done: window.__bench } : null;");
    const peak = webProcessPeakMb(app.home);
    const loadAfter = loadAverage();
    const reference = await session.execute("return { encodes: window.__reference.encodes, error: window.__reference.error };");
    if (reference.error) throw new Error(`the reference failed: ${reference.error}`);
    const outputs = await session.evaluate(referenceOutputs);
    return {
      engine: "reference",
      mode: "smart",
      wallS: +((bench.t1 - bench.t0) / 1000).toFixed(2),
      longestStallMs: Math.round(bench.maxStall),
      longestStallEndedAtS: +((bench.stallEndedAt ?? 0) / 1000).toFixed(2),
      load: `${loadBefore} -> ${loadAfter}`,
      encodes: reference.encodes,
      encodesPerItem: +(reference.encodes / set.photos.length).toFixed(1),
      peakWebProcessMb: peak,
      outputs,
    };
  } finally {
    await app.stop();
  }
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
};

// Every output against the reference's of the same photo, and against the target.
function compareOutputs(records) {
  const reference = records.find((r) => r.engine === "reference" && r.mode === "smart");
  const problems = [];
  for (const record of records) {
    for (const out of record.outputs) {
      if (out.missing) problems.push(`${record.engine} run ${record.run}: ${out.name} has no output`);
      else if (record.mode === "smart" && out.bytes > TARGET_BYTES) problems.push(`${record.engine} run ${record.run}: ${out.name} is ${out.bytes} bytes`);
    }
    if (!reference || record.mode !== "smart") continue;
    const expected = new Map(reference.outputs.map((o) => [o.name, o]));
    for (const out of record.outputs) {
      const want = expected.get(out.name);
      if (!want || want.digest !== out.digest || want.w !== out.w || want.h !== out.h)
        problems.push(`${record.engine} run ${record.run}: ${out.name} ${out.w}x${out.h} ${out.bytes} B, reference ${want?.w}x${want?.h} ${want?.bytes} B`);
    }
  }
  return problems;
}

const results = [];
for (let run = 1; run <= runs; run++) {
  for (const set of sets) {
    // Alternate which engine goes first, so neither always runs on the machine the other left.
    const order = run % 2 ? engines : [...engines].reverse();
    for (const engine of order) {
      const runModes = engine === "reference" ? ["smart"] : modes;
      for (const mode of runModes) {
        const record = engine === "reference" ? await runReference(set) : await runOurs(set, mode);
        Object.assign(record, { run, set: set.name, photos: set.photos.length });
        results.push(record);
        const { outputs, ...shown } = record;
        console.log(JSON.stringify({ ...shown, largestOutput: Math.max(...outputs.map((o) => o.bytes ?? 0)) }));
      }
    }
  }
}
server.close();

for (const set of sets) {
  const records = results.filter((r) => r.set === set.name);
  console.log(`\n## ${set.name} (${set.photos.length} photos), ${runs} run(s)`);
  for (const mode of modes) {
    const ours = records.filter((r) => r.engine === "ours" && r.mode === mode);
    const reference = records.filter((r) => r.engine === "reference");
    if (ours.length === 0) continue;
    const ratios = mode === "smart" ? ours.map((o) => reference.find((r) => r.run === o.run)).map((r, i) => (r ? +(ours[i].wallS / r.wallS).toFixed(2) : null)) : [];
    const list = (key, rs = ours) => rs.map((r) => r[key]).join(", ");
    console.log(`ours ${mode}: wall ${median(ours.map((r) => r.wallS))} s (${list("wallS")})`);
    if (mode === "smart" && reference.length)
      console.log(`reference: wall ${median(reference.map((r) => r.wallS))} s (${list("wallS", reference)}); ours / reference ${median(ratios)} (${ratios.join(", ")})`);
    console.log(`longest stall ${median(ours.map((r) => r.longestStallMs))} ms (${ours.map((r) => `${r.longestStallMs} ending ${r.longestStallEndedAtS} s, last answer ${r.lastAnswerAtS} s, at the end ${r.endStallMs} ms`).join("; ")})`);
    console.log(`peak ${median(ours.map((r) => r.peakWebProcessMb))} MB (${list("peakWebProcessMb")}), before the run ${list("webProcessBeforeRunMb")} MB, the budget's count at its peak ${list("countedPeakMb")} MB, peak / (before + count) ${list("peakOverBeforePlusCounted")}; largest sampled ${list("largestSampledMb")} MB (at ${list("largestSampledAtS")} s) with the count then ${list("countedThenMb")} MB`);
    console.log(`encodes/item ${median(ours.map((r) => r.encodesPerItem))} (${list("encodesPerItem")}); wasted ${median(ours.map((r) => r.wastedEncodes))} (${list("wastedEncodes")}); busy ${median(ours.map((r) => r.workerBusyFraction))} (${list("workerBusyFraction")})`);
    if (reference.length) console.log(`reference: stall ${list("longestStallMs", reference)} ms, peak ${list("peakWebProcessMb", reference)} MB, encodes/item ${list("encodesPerItem", reference)}`);
    console.log(`load per run: ${records.map((r) => `${r.engine} ${r.run}: ${r.load}`).join("; ")}`);
  }
  const problems = compareOutputs(records);
  console.log(problems.length ? `OUTPUTS DIFFER:\n  ${problems.join("\n  ")}` : `every output of every run has the reference's bytes and dimensions, all at most ${TARGET_BYTES} bytes`);
}
