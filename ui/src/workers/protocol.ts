// Messages between the page and its encoder workers.
import type { EncodeFormat } from "../compression/search";

export type ToWorker =
  | { type: "decode"; id: number; key: number; blob: Blob; copies: number; budget: number }
  | { type: "adopt"; key: number; bitmap: ImageBitmap }
  | { type: "encode"; id: number; key: number; format: EncodeFormat; quality: number; width: number; height: number }
  | { type: "release"; key: number };

export type FromWorker =
  | { id: number; ok: true; width: number; height: number; copies: ImageBitmap[] }
  | { id: number; ok: true; blob: Blob | null }
  | { id: number; ok: false; error: string };
