// Picks where images are encoded: module workers when the web view offers them, else the page.
import { pageCodec } from "./canvas";
import type { ImageCodec } from "./item";
import { decodeOnPage } from "./pageDecode";
import { EncoderPool } from "../workers/pool";
import EncoderWorker from "../workers/encoder.ts?worker&inline";

let shared: ImageCodec | undefined;

// What the engine may take of the web process beside the page and its list, counted at the costs
// the pool measures; the engine's real peak in the web view came out at about 1.5 times what it
// counts. Beside the page, six workers and the thumbnails of ten listed 6-20 MP photographs (about
// 1 GB together), 768 MiB kept the web process at 1.9-2.0 GB; the run's time shrinks with every
// step of budget (640 MiB: 16.5 s, 768: 14 s, 896: 12.5 s, under the same load), its peak grows.
const ENGINE_BUDGET_BYTES = 768 * 1024 * 1024;

function workersUsable(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap !== "undefined";
}

export function defaultCodec(): ImageCodec {
  // After a worker failed, later runs encode on the page rather than not at all.
  if (shared instanceof EncoderPool && shared.broken) shared = pageCodec;
  if (shared) return shared;
  if (!workersUsable()) return (shared = pageCodec);
  // Two cores stay with the page and the compositor: six workers beat seven on eight cores, and
  // a two-core machine gets one. Three steps of a search at once (the one needed and two ahead);
  // two decodes at once, as more only share the same memory bandwidth.
  const cores = navigator.hardwareConcurrency || 4;
  shared = new EncoderPool(
    { workers: Math.max(1, cores - 2), decodes: 2, budgetBytes: ENGINE_BUDGET_BYTES, searchWindow: 3, decodeOnPage },
    () => new EncoderWorker(),
  );
  return shared;
}
