#!/usr/bin/env node
// What each kind of allocation of the compression engine costs the web process, measured in the
// real program under Xvfb: one photograph taken through the engine's operations one at a time in
// workers started from the program's own page, the web process's resident memory read after each
// (and its peak within it, reset before it).
//   ORVANDEL_BIN=build/test/src/orvandel node bench/ui/cost_probe.mjs PHOTO [--env K=V]...
// Prints, per operation, the growth of the resident size and of the peak in bytes per pixel of the
// photograph (or of the step's size), and what stays once it is over.
import { resolve } from "node:path";
import { launchApp } from "../../tests/e2e/lib/index.mjs";
import { loadAverage, resetPeakMemory, webProcessMemoryMb } from "./web_process.mjs";

const args = process.argv.slice(2);
const photo = resolve(args[0] ?? "");
const env = Object.fromEntries(args.flatMap((a, i) => (args[i - 1] === "--env" ? [a.split(/=(.*)/s).slice(0, 2)] : [])));

// The probe's worker: holds images by name and runs one operation per message.
const workerSource = `
  const images = new Map();
  const canvases = new Map();
  const blobs = [];
  self.onmessage = async ({ data }) => {
    const op = data.op;
    try {
      if (op === "decode") images.set(data.name, await createImageBitmap(data.file));
      else if (op === "take") images.set(data.name, data.bitmap);
      else if (op === "copy") {
        const copy = await createImageBitmap(images.get(data.name));
        if (data.send) return self.postMessage({ ok: true, bitmap: copy }, [copy]);
        images.set(data.as, copy);
      } else if (op === "draw") {
        const image = images.get(data.name);
        const canvas = new OffscreenCanvas(data.w, data.h);
        canvas.getContext("2d").drawImage(image, 0, 0, data.w, data.h);
        if (data.keep) canvases.set(data.keep, canvas); else { canvas.width = 0; canvas.height = 0; }
      } else if (op === "encode") {
        const canvas = canvases.get(data.canvas);
        const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: data.q });
        if (data.keepBlob) blobs.push(blob);
        return self.postMessage({ ok: true, size: blob.size });
      } else if (op === "dropCanvas") {
        const canvas = canvases.get(data.canvas);
        canvas.width = 0; canvas.height = 0; canvases.delete(data.canvas);
      } else if (op === "close") { images.get(data.name).close(); images.delete(data.name); }
      self.postMessage({ ok: true });
    } catch (e) { self.postMessage({ ok: false, error: String(e) }); }
  };`;

const setup = `
  const source = ${JSON.stringify(workerSource)};
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const ask = (worker, message, transfer = []) => new Promise((done) => {
    worker.onmessage = ({ data }) => done(data);
    worker.postMessage(message, transfer);
  });
  window.__probe = { url, ask, workers: [], file: null, held: [], img: null };`;

const app = await launchApp({ env });
const { session } = app;
const rows = [];
try {
  await session.waitFor(() => session.execute("return !!document.querySelector('input.hidden-file');"), { what: "the main view" });
  // The photo is given to an input of the probe's own, so the list shows nothing.
  await session.execute(`${setup}
    const input = document.createElement("input"); input.type = "file"; input.id = "probe-file"; document.body.append(input);`);
  await session.setFiles(await session.find("#probe-file"), [photo]);
  const size = await session.evaluate(`
    const p = window.__probe; p.file = document.getElementById("probe-file").files[0];
    const b = await createImageBitmap(p.file); const s = [b.width, b.height]; b.close(); return s;`);
  const pixels = size[0] * size[1];
  const settle = () => new Promise((r) => setTimeout(r, 1500));
  await settle();

  // Runs `body` in the page, with the peak reset before it; records growth per pixel of `per`.
  const measure = async (what, body, per = pixels) => {
    await settle();
    const before = webProcessMemoryMb(app.home, "VmRSS");
    resetPeakMemory(app.home);
    const answer = await session.evaluate(`const p = window.__probe; ${body}`);
    const peak = webProcessMemoryMb(app.home, "VmHWM");
    await settle();
    const after = webProcessMemoryMb(app.home, "VmRSS");
    const perPx = (mb) => +((mb * 1024 * 1024) / per).toFixed(1);
    const row = { what, beforeMb: before, peakB_px: perPx(peak - before), keptB_px: perPx(after - before), afterMb: after, answer };
    rows.push(row);
    console.log(JSON.stringify(row));
  };

  const [w, h] = size;
  await measure("start a worker", `p.workers.push(new Worker(p.url)); await p.ask(p.workers[0], { op: "close-nothing" });`);
  await measure("start a second worker", `p.workers.push(new Worker(p.url)); await p.ask(p.workers[1], { op: "none" });`);
  await measure("decode in a worker (createImageBitmap of the file)", `return p.ask(p.workers[0], { op: "decode", name: "a", file: p.file });`);
  await measure("first draw of it at 100x75 (dropped)", `return p.ask(p.workers[0], { op: "draw", name: "a", w: 100, h: 75 });`);
  await measure("second draw at 100x75", `return p.ask(p.workers[0], { op: "draw", name: "a", w: 100, h: 75 });`);
  await measure("canvas at full size, drawn, kept", `return p.ask(p.workers[0], { op: "draw", name: "a", w: ${w}, h: ${h}, keep: "c" });`);
  await measure("JPEG encode q0.92 of that canvas", `return p.ask(p.workers[0], { op: "encode", canvas: "c", q: 0.92 });`);
  await measure("second encode q0.45", `return p.ask(p.workers[0], { op: "encode", canvas: "c", q: 0.45 });`);
  await measure("canvas dropped", `return p.ask(p.workers[0], { op: "dropCanvas", canvas: "c" });`);
  const half = [Math.round(w * 0.7), Math.round(h * 0.7)];
  await measure("step at 0.7: canvas drawn + encode q0.92 + dropped", `
    await p.ask(p.workers[0], { op: "draw", name: "a", w: ${half[0]}, h: ${half[1]}, keep: "d" });
    const r = await p.ask(p.workers[0], { op: "encode", canvas: "d", q: 0.92 });
    await p.ask(p.workers[0], { op: "dropCanvas", canvas: "d" }); return r;`, half[0] * half[1]);
  await measure("copy in the holder (createImageBitmap of the bitmap)", `return p.ask(p.workers[0], { op: "copy", name: "a", as: "a2" });`);
  await measure("copy sent to a second worker (first transfer)", `
    const { bitmap } = await p.ask(p.workers[0], { op: "copy", name: "a", send: true });
    return p.ask(p.workers[1], { op: "take", name: "b", bitmap }, [bitmap]);`);
  await measure("first draw of the lent copy on the second worker", `return p.ask(p.workers[1], { op: "draw", name: "b", w: 100, h: 75 });`);
  await measure("close both copies", `await p.ask(p.workers[1], { op: "close", name: "b" }); return p.ask(p.workers[0], { op: "close", name: "a2" });`);
  await measure("close the decoded image", `return p.ask(p.workers[0], { op: "close", name: "a" });`);
  await measure("decode again after all was closed", `return p.ask(p.workers[0], { op: "decode", name: "a", file: p.file });`);
  await measure("and a step at full size", `
    await p.ask(p.workers[0], { op: "draw", name: "a", w: ${w}, h: ${h}, keep: "e" });
    const r = await p.ask(p.workers[0], { op: "encode", canvas: "e", q: 0.92 });
    await p.ask(p.workers[0], { op: "dropCanvas", canvas: "e" }); await p.ask(p.workers[0], { op: "close", name: "a" }); return r;`);
  // What the page holds: outputs of 300 KB kept until the end of a run, and a list thumbnail.
  await measure("100 outputs of 300 KB held on the page (per output, bytes)", `
    p.held = []; for (let i = 0; i < 100; i++) p.held.push(new Blob([new Uint8Array(307200).fill(i)], { type: "image/jpeg" }));
    p.urls = p.held.map((b) => URL.createObjectURL(b));`, 100 * 307200);
  await measure("a thumbnail of the photo drawn at 62x62 (an image element)", `
    const img = document.createElement("img"); img.width = 62; img.height = 62; img.decoding = "async";
    img.src = URL.createObjectURL(p.file); document.body.prepend(img); p.img = img;
    await img.decode(); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  console.log(`photo ${w}x${h}; load ${loadAverage()}`);
} finally {
  await app.stop();
}
