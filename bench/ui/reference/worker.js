// One photo at a time: decode it, then try its candidates strictly in order, each drawn afresh
// onto a new canvas of its size, and answer with the first whose bytes fit the target (or the
// fallback at the base size with quality 0.6).
const LADDER = [0.92, 0.85, 0.75, 0.65, 0.55, 0.45];
const FALLBACK_QUALITY = 0.6;
const round = (x) => Math.floor(x + 0.5);

async function encode(bitmap, width, height, quality) {
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext("2d").drawImage(bitmap, 0, 0, width, height);
  const blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
  canvas.width = 0;
  canvas.height = 0;
  return blob;
}

async function search(file, targetKb) {
  const bitmap = await createImageBitmap(file);
  const { width: bw, height: bh } = bitmap;
  let encodes = 0;
  try {
    for (let g = 1; g >= 0.3; g -= 0.1) {
      const width = Math.max(1, round(bw * g));
      const height = Math.max(1, round(bh * g));
      for (const quality of LADDER) {
        const blob = await encode(bitmap, width, height, quality);
        encodes++;
        if (blob.size / 1024 <= targetKb) return { blob, width, height, encodes };
      }
    }
    const blob = await encode(bitmap, bw, bh, FALLBACK_QUALITY);
    return { blob, width: bw, height: bh, encodes: encodes + 1 };
  } finally {
    bitmap.close();
  }
}

self.onmessage = async ({ data }) => {
  try {
    self.postMessage({ ok: true, ...(await search(data.file, data.targetKb)) });
  } catch (error) {
    self.postMessage({ ok: false, error: String(error && error.message ? error.message : error) });
  }
};
