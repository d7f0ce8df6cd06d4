// The workers draw each scale step once and encode its rungs from that one drawing. Real photographs
// must come out byte for byte as a search that draws afresh for every rung gives them, run in the
// same web view by a worker of the test's own.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { closeNotice, compress, exportAndRead, installRunCounter, photoFixtures, rowOutputs } from "./export_lib.mjs";

// The sequential search, one fresh canvas per rung, as the page's worker decodes and draws.
const referenceWorker = `
  const ladder = [0.92, 0.85, 0.75, 0.65, 0.55, 0.45];
  const round = (x) => Math.floor(x + 0.5);
  async function encode(bitmap, width, height, quality) {
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext("2d").drawImage(bitmap, 0, 0, width, height);
    return canvas.convertToBlob({ type: "image/jpeg", quality });
  }
  async function search(file, targetKb) {
    const bitmap = await createImageBitmap(file);
    const { width, height } = bitmap;
    for (let g = 1; g >= 0.3; g -= 0.1) {
      const w = Math.max(1, round(width * g));
      const h = Math.max(1, round(height * g));
      for (const q of ladder) {
        const blob = await encode(bitmap, w, h, q);
        if (blob.size / 1024 <= targetKb) return { blob, w, h };
      }
    }
    return { blob: await encode(bitmap, width, height, 0.6), w: width, h: height };
  }
  onmessage = async ({ data }) => {
    const { blob, w, h } = await search(data.file, data.targetKb);
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await blob.arrayBuffer()));
    postMessage({ w, h, bytes: blob.size, sha256: [...digest].map((b) => b.toString(16).padStart(2, "0")).join("") });
  };`;

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

describe("a scale step drawn once", () => {
  let app;
  const fixtures = photoFixtures();
  // A progressive photograph, a baseline crop and a PNG with an alpha gradient.
  const photos = [
    { path: join(fixtures, "photos/greentock_by_Peter_Nerlich.jpg"), stem: "greentock_by_Peter_Nerlich" },
    { path: join(fixtures, "job-a.jpg"), stem: "job-a" },
    { path: join(fixtures, "job-d.png"), stem: "job-d" },
  ];
  before(async () => {
    app = await launchApp();
    await app.session.execute(installRunCounter);
    await app.session.setFiles(await app.session.find("input.hidden-file"), photos.map((p) => p.path));
    await app.session.waitFor(async () => (await app.session.execute(rowOutputs)).length === photos.length, {
      what: "every photo in the list",
    });
  });
  after(async () => {
    await app?.stop();
  });

  it("gives every photograph the bytes of a fresh draw per rung", async () => {
    const { session } = app;
    await compress(session);
    assert.equal((await exportAndRead(session)).title, "导出成功");
    await closeNotice(session);
    const reference = await session.evaluate(
      `const code = URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }));
       const files = [...document.querySelector("input.hidden-file").files];
       return Promise.all(files.map((file) => new Promise((resolve, reject) => {
         const worker = new Worker(code);
         worker.onmessage = ({ data }) => { worker.terminate(); resolve({ name: file.name, ...data }); };
         worker.onerror = (e) => reject(new Error(e.message));
         worker.postMessage({ file, targetKb: 300 });
       })));`,
      [referenceWorker],
    );
    const outputs = await session.execute(rowOutputs);
    for (const [i, photo] of photos.entries()) {
      const expected = reference[i];
      assert.deepEqual(outputs[i], { w: expected.w, h: expected.h }, photo.stem);
      assert.equal(sha256(join(app.home, "Orvandel", `${photo.stem}_Orvandel.jpg`)), expected.sha256, photo.stem);
    }
  });
});
