// A run over the whole list: every item at once, written back all together or not at all.
import type { ImageItem } from "../types";
import { compressImageItem, type CompressionSettings, type ImageCodec } from "./item";

export const COMPRESS_FAILED_PREFIX = "压缩失败：";

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function releaseOutput(item: ImageItem) {
  if (item.out) URL.revokeObjectURL(item.out.url);
}

/**
 * Resolves with every item's compressed copy, or rejects with the first failure. Results that
 * are done before or after a failure are released, and the rest of the run's work is dropped.
 */
export function compressAll(
  items: readonly ImageItem[],
  settings: CompressionSettings,
  codec: ImageCodec,
): Promise<ImageItem[]> {
  const abort = new AbortController();
  const results: ImageItem[] = new Array(items.length);
  let failed = false;
  let remaining = items.length;
  return new Promise((resolve, reject) => {
    if (remaining === 0) resolve([]);
    items.forEach((item, index) => {
      compressImageItem(item, settings, codec, abort.signal).then(
        (done) => {
          if (failed) return releaseOutput(done);
          results[index] = done;
          if (--remaining === 0) resolve(results);
        },
        (error: unknown) => {
          if (failed) return;
          failed = true;
          abort.abort();
          results.forEach((done) => done && releaseOutput(done));
          reject(error);
        },
      );
    });
  });
}

/**
 * Writes a run's results into the list as it stands now: same ids are replaced in place (their
 * earlier output released), items added meanwhile stay as they are, and results whose item was
 * removed are released.
 */
export function mergeCompressed(current: readonly ImageItem[], results: readonly ImageItem[]) {
  const byId = new Map(results.map((r) => [r.id, r]));
  const released: string[] = [];
  const list = current.map((item) => {
    const result = byId.get(item.id);
    if (!result) return item;
    byId.delete(item.id);
    if (item.out && item.out.url !== result.out?.url) released.push(item.out.url);
    return result;
  });
  for (const orphan of byId.values()) if (orphan.out) released.push(orphan.out.url);
  return { list, released };
}
