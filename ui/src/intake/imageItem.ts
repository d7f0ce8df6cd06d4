import type { ImageItem } from "../types";
import { kbOf } from "../logic/sizes";
import { makeItemId } from "../logic/names";
import { loadImage } from "./loadImage";

// The item's own URL is made only after a successful decode, so a damaged file leaves nothing behind.
export async function makeImageItem(file: File): Promise<ImageItem> {
  const img = await loadImage(file);
  const url = URL.createObjectURL(file);
  return {
    id: makeItemId(file),
    file,
    orig: { url, sizeKb: kbOf(file.size), w: img.naturalWidth, h: img.naturalHeight },
  };
}

export function releaseItemUrls(item: ImageItem): void {
  URL.revokeObjectURL(item.orig.url);
  if (item.out) URL.revokeObjectURL(item.out.url);
}

export function releaseAll(items: readonly ImageItem[]): void {
  items.forEach(releaseItemUrls);
}
