// Messages between the page and its encoder workers.
import type { EncodeFormat } from "../compression/search";

export type ToWorker =
  | { type: "decode"; id: number; key: number; blob: Blob; copies: number; budget: number }
  | {
      type: "encode";
      id: number;
      key: number;
      format: EncodeFormat;
      quality: number;
      width: number;
      height: number;
      /** A copy of the item's image lent for this encode only; it comes back with the answer. */
      lent?: ImageBitmap;
    }
  | { type: "release"; key: number };

export type FromWorker =
  | { id: number; ok: true; width: number; height: number; copies: ImageBitmap[] }
  | { id: number; ok: true; blob: Blob | null; lent?: ImageBitmap }
  | { id: number; ok: false; error: string };
