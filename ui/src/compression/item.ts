// One item through the pipeline: decode once, size it, encode it by the chosen mode.
import type { ImageItem, OutputFormat, QualityLevel } from "../types";
import {
  compressToTarget,
  encodeFormatFor,
  fitWithinLimit,
  qualityForLevel,
  requireData,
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

export interface ImageCodec {
  /** `parallel`: how many encodes of this image may run at once (a hint for sharing the work). */
  decode(file: Blob, signal?: AbortSignal, parallel?: number): Promise<DecodedSource>;
  /** How many candidates of one search may be encoded at once. */
  readonly searchWindow: number;
}

export async function compressImageItem(
  item: ImageItem,
  settings: CompressionSettings,
  codec: ImageCodec,
  signal?: AbortSignal,
): Promise<ImageItem> {
  const format = encodeFormatFor(settings.outputFormat, item.file);
  const source = await codec.decode(item.file, signal, settings.smartMode ? codec.searchWindow : 1);
  let out: EncodedImage;
  try {
    const fitted = fitWithinLimit(source.width, source.height, settings);
    if (settings.smartMode) {
      const box = settings.limitSize ? { ...fitted, keepAspect: true as const } : undefined;
      out = await compressToTarget(source, format, settings.targetKb, box, codec.searchWindow);
    } else {
      const quality = qualityForLevel(settings.qualityLevel);
      const blob = requireData(await source.encode(format, quality, fitted.width, fitted.height));
      out = { blob, ...fitted };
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
