// Picks where images are encoded: module workers when the web view offers them, else the page.
import { pageCodec } from "./canvas";
import type { ImageCodec } from "./item";
import { EncoderPool } from "../workers/pool";
import EncoderWorker from "../workers/encoder.ts?worker&inline";

let shared: ImageCodec | undefined;

function workersUsable(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap !== "undefined";
}

export function defaultCodec(): ImageCodec {
  // After a worker failed, later runs encode on the page rather than not at all.
  if (shared instanceof EncoderPool && shared.broken) shared = pageCodec;
  if (shared) return shared;
  if (!workersUsable()) return (shared = pageCodec);
  // One core stays with the page and the compositor. Three items are held decoded at once, their
  // searches spread over all workers; the byte budget caps the copies that let several workers
  // share one item's search (the largest items, decoded first, get the most).
  const cores = navigator.hardwareConcurrency || 4;
  const workers = Math.max(2, Math.min(6, cores - 1));
  shared = new EncoderPool(
    { workers, maxHeld: 3, heldBytes: 256 * 1024 * 1024, searchWindow: 6 },
    () => new EncoderWorker(),
  );
  return shared;
}
