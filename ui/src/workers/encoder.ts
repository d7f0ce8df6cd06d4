// Decodes and encodes off the page's thread. Each worker keeps the images it decoded until the page
// releases them. A step draws its size once onto a canvas of its own and encodes its rungs from
// that drawing: drawing again would give the same pixels, so the same bytes, at several times the
// cost. A copy lent for one step goes back with its answer.
import { runStep } from "../compression/search";
import type { FromWorker, ToWorker } from "./protocol";

const held = new Map<number, ImageBitmap>();
const running = new Set<number>();
const cancelled = new Set<number>();

function reply(message: FromWorker, transfer: Transferable[] = []) {
  (self as unknown as Worker).postMessage(message, transfer);
}

function text(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

async function step(bitmap: ImageBitmap, message: Extract<ToWorker, { type: "step" }>) {
  const { width, height, format, targetKb } = message;
  if (width < 1 || height < 1) return runStep(message, targetKb, async () => null);
  const canvas = new OffscreenCanvas(width, height);
  try {
    const context = canvas.getContext("2d");
    if (!context) return runStep(message, targetKb, async () => null);
    context.drawImage(bitmap, 0, 0, width, height);
    return await runStep(
      message,
      targetKb,
      (quality) =>
        format === "png"
          ? canvas.convertToBlob({ type: "image/png" })
          : canvas.convertToBlob({ type: "image/jpeg", quality }),
      () => cancelled.has(message.id),
    );
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

async function handle(message: ToWorker) {
  switch (message.type) {
    case "release":
      held.get(message.key)?.close();
      held.delete(message.key);
      return;
    case "cancel":
      if (running.has(message.id)) cancelled.add(message.id);
      return;
    case "decode": {
      const bitmap = message.bitmap ?? (await createImageBitmap(message.blob!));
      held.set(message.key, bitmap);
      reply({ id: message.id, ok: true, width: bitmap.width, height: bitmap.height });
      return;
    }
    case "copy": {
      const bitmap = held.get(message.key);
      const copies: ImageBitmap[] = [];
      for (let i = 0; bitmap && i < message.count; i++) copies.push(await createImageBitmap(bitmap));
      reply({ id: message.id, ok: true, copies }, copies);
      return;
    }
    case "step": {
      const bitmap = message.lent ?? held.get(message.key);
      if (!bitmap) throw new Error("decoded image is gone");
      running.add(message.id);
      try {
        const { sizes, blob } = await step(bitmap, message);
        // A lent copy goes straight back, so this worker keeps nothing of another worker's item.
        if (message.lent) reply({ id: message.id, ok: true, sizes, blob, lent: message.lent }, [message.lent]);
        else reply({ id: message.id, ok: true, sizes, blob });
      } finally {
        running.delete(message.id);
        cancelled.delete(message.id);
      }
      return;
    }
  }
}

self.onmessage = (event: MessageEvent<ToWorker>) => {
  const message = event.data;
  handle(message).catch((error: unknown) => {
    if (!("id" in message)) return;
    const lent = message.type === "step" ? message.lent : undefined;
    reply({ id: message.id, ok: false, error: text(error), lent }, lent ? [lent] : []);
  });
};
