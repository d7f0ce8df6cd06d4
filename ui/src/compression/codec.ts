// Picks where images are encoded: module workers when the web view offers them, else the page.
import { pageCodec } from "./canvas";
import type { ImageCodec } from "./item";
import { decodeOnPage } from "./pageDecode";
import { EncoderPool } from "../workers/pool";
import EncoderWorker from "../workers/encoder.ts?worker&inline";

let shared: ImageCodec | undefined;

// What the engine's work and the list's thumbnails may take of the web process beside the bare
// page (about 280 MB with its workers), counted at the costs of `costs.ts`, whose count the
// web process's peak follows to within a tenth: the page, this and that tenth stay under 2 GB.
const ENGINE_BUDGET_BYTES = 1536 * 1024 * 1024;

function workersUsable(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap !== "undefined";
}

export function defaultCodec(): ImageCodec {
  // After a worker failed, later runs encode on the page rather than not at all.
  if (shared instanceof EncoderPool && shared.broken) shared = pageCodec;
  if (shared) return shared;
  if (!workersUsable()) return (shared = pageCodec);
  // One core stays with the page and the compositor: on the 8-core development machine (shared
  // with other builds), five to eight workers were measured on ten photographs of 6-20 MP and six
  // and eight on 200 of 4K, and more workers ended sooner in every case; the budget, not the
  // workers, limits a run of 200 at eight. A two-core machine gets one. Three steps of a search at
  // once (the one needed and two ahead); two decodes at once, as more only share the same memory
  // bandwidth.
  const cores = navigator.hardwareConcurrency || 4;
  shared = new EncoderPool(
    { workers: Math.max(1, cores - 1), decodes: 2, budgetBytes: ENGINE_BUDGET_BYTES, searchWindow: 3, decodeOnPage },
    () => new EncoderWorker(),
  );
  return shared;
}
