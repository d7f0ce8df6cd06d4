// The start button's run: settings of this moment, every item at once, written back all together.
import type { ImageItem } from "../types";
import { defaultCodec } from "./codec";
import type { CompressionSettings, ImageCodec } from "./item";
import { COMPRESS_FAILED_PREFIX, compressAll, errorText, mergeCompressed } from "./run";

export interface CompressionRun {
  images: readonly ImageItem[];
  settings: CompressionSettings;
  setCompressing(value: boolean): void;
  setImages(update: (current: ImageItem[]) => ImageItem[]): void;
  codec?: ImageCodec;
  showMessage?(text: string): void;
  /** Bytes the page holds beside the run's work now: the list's loaded thumbnails. */
  besideBytes?: number;
}

export async function startCompressionRun(run: CompressionRun): Promise<void> {
  if (run.images.length === 0) return;
  run.setCompressing(true);
  try {
    const codec = run.codec ?? defaultCodec();
    codec.reserveBeside?.(run.besideBytes ?? 0);
    const results = await compressAll(run.images, run.settings, codec);
    run.setImages((current) => {
      const { list, released } = mergeCompressed(current, results);
      for (const url of released) URL.revokeObjectURL(url);
      return list;
    });
  } catch (error) {
    (run.showMessage ?? ((text) => window.alert(text)))(COMPRESS_FAILED_PREFIX + errorText(error));
  } finally {
    run.setCompressing(false);
  }
}
