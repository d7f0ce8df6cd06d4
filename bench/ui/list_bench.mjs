#!/usr/bin/env node
// Long-list benchmark, in the real program under Xvfb: adding many large photographs and scrolling
// through the whole list.
//   ORVANDEL_BIN=build/test/src/orvandel node bench/ui/list_bench.mjs [--photos DIR] [--runs N]
// DIR holds the photographs (every *.jpg/*.png/*.webp in it, in name order); without it the set of
// list_photos.sh (200 of 3840x2160) is built in /tmp. Each run starts the program afresh and
// reports, for two phases: the longest gap of a 5 ms timer on the page's thread, the web process's
// peak resident memory in that phase and its resident memory at the end, and how many row
// thumbnails had loaded by its end.
// - adding: from handing the files to the picker until every row is listed and the page has
//   been quiet for two seconds;
// - scrolling: the list scrolled from top to bottom a list height at a time, each time once the
//   thumbnails in view have loaded, then two quiet seconds.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { loadAverage, resetPeakMemory, webProcessMemoryMb } from "./web_process.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(`--${name}`) ? args[args.indexOf(`--${name}`) + 1] : fallback);
const runs = Number(option("runs", "1"));
process.env.ORVANDEL_BIN ??= join(root, "build/test/src/orvandel");

let folder = option("photos", undefined);
if (!folder) {
  folder = "/tmp/orvandel-list-4k";
  execFileSync("bash", [join(root, "bench/ui/list_photos.sh"), folder], { stdio: "inherit" });
}
const photos = readdirSync(folder)
  .filter((f) => /\.(jpe?g|png|webp)$/i.test(f))
  .sort()
  .map((f) => join(folder, f));

// One stall meter for the whole run; each phase reads and restarts it.
const meter = `
  const meter = (window.__meter = { maxStall: 0, last: performance.now() });
  setInterval(() => {
    const now = performance.now();
    meter.maxStall = Math.max(meter.maxStall, now - meter.last);
    meter.last = now;
  }, 5);`;
const takeStall = `const m = window.__meter; const s = m.maxStall; m.maxStall = 0; return Math.round(s);`;
const counts = `
  const imgs = [...document.querySelectorAll('.file-item img')];
  return { rows: imgs.length, loaded: imgs.filter((i) => i.complete && i.naturalWidth > 0).length };`;
// Resolves once no 5 ms tick has come late by more than 50 ms for two seconds.
const quiet = `
  const m = window.__meter;
  let calmSince = performance.now(), last = performance.now();
  await new Promise((done) => {
    const tick = setInterval(() => {
      const now = performance.now();
      if (now - last > 55) calmSince = now;
      last = now;
      if (now - calmSince > 2000) { clearInterval(tick); done(); }
    }, 5);
  });`;
// A page of rows at a time, as someone looking through the list would: the next page once every
// thumbnail in view has loaded (or after 3 s), until the end of the list.
const scrollThrough = `
  window.__scrolled = false;
  (async () => {
  const list = document.querySelector('.file-list');
  const view = list.getBoundingClientRect();
  const inViewLoaded = () => [...list.querySelectorAll('.file-item img')].every((img) => {
    const r = img.getBoundingClientRect();
    return r.bottom <= view.top || r.top >= view.bottom || img.naturalWidth > 0;
  });
  for (;;) {
    const until = performance.now() + 3000;
    while (!inViewLoaded() && performance.now() < until) await new Promise((r) => setTimeout(r, 20));
    if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
    list.scrollTop += list.clientHeight;
  }
  window.__scrolled = true;
  })();`;

async function phase(app, body) {
  const { session } = app;
  resetPeakMemory(app.home);
  await session.execute(takeStall);
  const t0 = Date.now();
  await body();
  await session.evaluate(quiet);
  return {
    seconds: +((Date.now() - t0) / 1000).toFixed(1),
    longestStallMs: await session.execute(takeStall),
    peakWebProcessMb: webProcessMemoryMb(app.home, "VmHWM"),
    endWebProcessMb: webProcessMemoryMb(app.home, "VmRSS"),
    thumbnailsLoaded: (await session.execute(counts)).loaded,
  };
}

async function run() {
  const app = await launchApp();
  const { session } = app;
  const loadAtStart = loadAverage();
  try {
    await session.waitFor(() => session.execute("return !!document.querySelector('input.hidden-file');"), {
      what: "the main view",
    });
    await session.execute(meter);
    const beforeMb = webProcessMemoryMb(app.home, "VmRSS");
    const adding = await phase(app, async () => {
      await session.setFiles(await session.find("input.hidden-file"), photos);
      await session.waitFor(async () => (await session.execute(counts)).rows === photos.length, {
        timeoutMs: 600_000,
        intervalMs: 250,
        what: "every photo in the list",
      });
    });
    const scrolling = await phase(app, async () => {
      await session.execute(scrollThrough);
      await session.waitFor(() => session.execute("return window.__scrolled;"), {
        timeoutMs: 600_000,
        intervalMs: 250,
        what: "the end of the list",
      });
    });
    return { photos: photos.length, loadAverage: [loadAtStart, loadAverage()], webProcessBeforeMb: beforeMb, adding, scrolling };
  } finally {
    await app.stop();
  }
}

for (let i = 0; i < runs; i++) console.log(JSON.stringify(await run()));
