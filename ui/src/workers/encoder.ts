// Decodes and encodes off the page's thread. Each worker keeps the images it decoded until the page
// releases them, and gives back at once a copy lent for one encode; every encode draws onto a
// canvas of its own that is dropped at once.
import type { FromWorker, ToWorker } from "./protocol";

const held = new Map<number, ImageBitmap>();

function reply(message: FromWorker, transfer: Transferable[] = []) {
  (self as unknown as Worker).postMessage(message, transfer);
}

function text(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

async function encode(bitmap: ImageBitmap, format: "jpg" | "png", quality: number, width: number, height: number) {
  if (width < 1 || height < 1) return null;
  const canvas = new OffscreenCanvas(width, height);
  try {
    const context = canvas.getContext("2d");
    if (!context) return null;
    context.drawImage(bitmap, 0, 0, width, height);
    return format === "png"
      ? await canvas.convertToBlob({ type: "image/png" })
      : await canvas.convertToBlob({ type: "image/jpeg", quality });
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
    case "decode": {
      const bitmap = await createImageBitmap(message.blob);
      held.set(message.key, bitmap);
      const copies: ImageBitmap[] = [];
      // Copies let other workers share the item's encodes; they stay within the page's budget.
      const bytes = bitmap.width * bitmap.height * 4;
      const affordable = Math.min(message.copies, Math.floor(message.budget / bytes) - 1);
      for (let i = 0; i < affordable; i++) copies.push(await createImageBitmap(bitmap));
      reply({ id: message.id, ok: true, width: bitmap.width, height: bitmap.height, copies }, copies);
      return;
    }
    case "encode": {
      const bitmap = message.lent ?? held.get(message.key);
      if (!bitmap) throw new Error("decoded image is gone");
      const blob = await encode(bitmap, message.format, message.quality, message.width, message.height);
      // A lent copy goes straight back, so this worker keeps nothing of another worker's item.
      if (message.lent) reply({ id: message.id, ok: true, blob, lent: message.lent }, [message.lent]);
      else reply({ id: message.id, ok: true, blob });
      return;
    }
  }
}

self.onmessage = (event: MessageEvent<ToWorker>) => {
  const message = event.data;
  handle(message).catch((error: unknown) => {
    if ("id" in message) reply({ id: message.id, ok: false, error: text(error) });
  });
};
