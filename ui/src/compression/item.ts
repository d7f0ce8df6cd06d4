// One item through the pipeline: decode once, size it, encode it by the chosen mode.
import type { ImageItem, OutputFormat, QualityLevel } from "../types";
import {
  compressToTarget,
  encodeFormatFor,
  fitWithinLimit,
  encodeOnce,
  qualityForLevel,
  sizeKbOf,
  type DecodedSource,
  type EncodedImage,
  type SizeLimit,
} from "./search";

export interface CompressionSettings extends SizeLimit {
  outputFormat: OutputFormat;
  smartMode: boolean;
  targetKb: number;
  qualityLevel: QualityLevel;
}

/** What the codec may know of an image before decoding it. */
export interface DecodeHints {
  signal?: AbortSignal;
  /** Width times height as the list measured it: the largest images are decoded first. */
  pixels?: number;
}

export interface ImageCodec {
  decode(file: Blob, hints?: DecodeHints): Promise<DecodedSource>;
  /** How many scale steps of one search may be asked for at once. */
  readonly searchWindow: number;
  /** What the page holds beside the run's work (the list's thumbnails), at the start of a run. */
  reserveBeside?(bytes: number): void;
}

export async function compressImageItem(
  item: ImageItem,
  settings: CompressionSettings,
  codec: ImageCodec,
  signal?: AbortSignal,
): Promise<ImageItem> {
  const format = encodeFormatFor(settings.outputFormat, item.file);
  const source = await codec.decode(item.file, { signal, pixels: item.orig.w * item.orig.h });
  let out: EncodedImage;
  try {
    const fitted = fitWithinLimit(source.width, source.height, settings);
    if (settings.smartMode) {
      const box = settings.limitSize ? { ...fitted, keepAspect: true as const } : undefined;
      out = await compressToTarget(source, format, settings.targetKb, box, codec.searchWindow);
    } else {
      const quality = qualityForLevel(settings.qualityLevel);
      out = { blob: await encodeOnce(source, format, quality, fitted), ...fitted };
    }
  } finally {
    source.release();
  }
  return {
    ...item,
    outBlob: out.blob,
    out: { url: URL.createObjectURL(out.blob), sizeKb: sizeKbOf(out.blob.size), w: out.width, h: out.height },
  };
}
