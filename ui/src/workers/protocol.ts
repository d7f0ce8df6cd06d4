// Messages between the page and its encoder workers.
import type { EncodeFormat } from "../compression/search";

export type ToWorker =
  /** Decodes `blob`, or takes `bitmap` that the page decoded itself, and holds it under `key`. */
  | { type: "decode"; id: number; key: number; blob?: Blob; bitmap?: ImageBitmap }
  /** Makes copies of a held image, for other workers to borrow. */
  | { type: "copy"; id: number; key: number; count: number }
  | {
      type: "step";
      id: number;
      key: number;
      format: EncodeFormat;
      width: number;
      height: number;
      qualities: readonly number[];
      /** null: the first rung is taken whatever its size. */
      targetKb: number | null;
      /** A copy of the item's image lent for this step only; it comes back with the answer. */
      lent?: ImageBitmap;
    }
  /** The step's answer is no longer wanted: it ends after the rung being encoded. */
  | { type: "cancel"; id: number }
  | { type: "release"; key: number };

export type FromWorker =
  | { id: number; ok: true; width: number; height: number }
  | { id: number; ok: true; copies: ImageBitmap[] }
  | { id: number; ok: true; sizes: number[]; blob: Blob | null; lent?: ImageBitmap }
  | { id: number; ok: false; error: string; lent?: ImageBitmap };
