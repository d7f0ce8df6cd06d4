// The page of the plain reference: every photo through the smart search at 300 KB as JPEG, each
// on one of four workers, the next photo handed to whichever worker is free, in list order.
const WORKERS = 4;
const TARGET_KB = 300;

const start = document.getElementById("start");
const files = document.getElementById("files");
const status = document.getElementById("status");

// Read by the benchmark: timings, encodes, and every output by photo name.
const run = (window.__reference = { t0: 0, t1: 0, encodes: 0, results: [], error: null });

function compressOn(worker, file) {
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => (data.ok ? resolve(data) : reject(new Error(data.error)));
    worker.onerror = (event) => reject(new Error(event.message || "worker failed"));
    worker.postMessage({ file, targetKb: TARGET_KB });
  });
}

start.addEventListener("click", async () => {
  const list = [...files.files];
  start.disabled = true;
  start.textContent = "压缩中...";
  run.t0 = performance.now();
  const workers = Array.from({ length: WORKERS }, () => new Worker("worker.js", { type: "module" }));
  const outputs = new Array(list.length);
  let next = 0;
  try {
    await Promise.all(
      workers.map(async (worker) => {
        while (next < list.length) {
          const at = next++;
          const done = await compressOn(worker, list[at]);
          run.encodes += done.encodes;
          outputs[at] = { name: list[at].name, blob: done.blob, w: done.width, h: done.height };
        }
      }),
    );
    run.results = outputs;
  } catch (error) {
    run.error = String(error && error.message ? error.message : error);
  } finally {
    workers.forEach((w) => w.terminate());
    run.t1 = performance.now();
    start.disabled = false;
    start.textContent = "开始压缩";
    status.textContent = run.error ?? `${list.length} done`;
  }
});
