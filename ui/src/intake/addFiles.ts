import type { ImageItem } from "../types";
import { mapLimited } from "../logic/mapLimited";
import { isImageType } from "../logic/names";
import { makeImageItem, releaseItemUrls } from "./imageItem";

export type AppendItems = (items: ImageItem[]) => void;

// Loads that run together hand the page their data in one burst: 200 photos of 4K at once froze
// it for seconds, four at a time never for long, and the whole selection came in sooner.
const DECODES_AT_ONCE = 4;

// Decodes the images of one selection, a few at a time, and appends them in selection order, or
// nothing. The call fails at the first bad file; items of that selection that were already made,
// or that finish later, never reach the list, so their URLs are released.
export async function addFiles(files: readonly File[], append: AppendItems): Promise<void> {
  const images = files.filter((file) => isImageType(file.type));
  if (images.length === 0) return;
  let failed = false;
  const made: ImageItem[] = [];
  let items: ImageItem[];
  try {
    items = await mapLimited(images, DECODES_AT_ONCE, async (file) => {
      const item = await makeImageItem(file);
      if (failed) releaseItemUrls(item);
      else made.push(item);
      return item;
    });
  } catch (error) {
    failed = true;
    made.forEach(releaseItemUrls);
    throw error;
  }
  append(items);
}
