import type { ImageItem } from "../types";
import { isImageType } from "../logic/names";
import { makeImageItem, releaseItemUrls } from "./imageItem";

export type AppendItems = (items: ImageItem[]) => void;

// Decodes every image of one selection at once and appends them in selection order, or nothing.
// The call fails at the first bad file; items of that selection that were already made, or that
// finish later, never reach the list, so their URLs are released.
export async function addFiles(files: readonly File[], append: AppendItems): Promise<void> {
  const images = files.filter((file) => isImageType(file.type));
  if (images.length === 0) return;
  let failed = false;
  const made: ImageItem[] = [];
  const pending = images.map(async (file) => {
    const item = await makeImageItem(file);
    if (failed) releaseItemUrls(item);
    else made.push(item);
    return item;
  });
  let items: ImageItem[];
  try {
    items = await Promise.all(pending);
  } catch (error) {
    failed = true;
    made.forEach(releaseItemUrls);
    throw error;
  }
  append(items);
}
