import type { ImageItem } from "../types";
import { releaseAll, releaseItemUrls } from "./imageItem";

// List changes are computed from the list current when they apply; what leaves it gives up its URLs.
export function appendItems(items: ImageItem[]) {
  return (list: ImageItem[]): ImageItem[] => (items.length === 0 ? list : [...list, ...items]);
}

export function removeItem(id: string) {
  return (list: ImageItem[]): ImageItem[] => {
    const leaving = list.find((item) => item.id === id);
    if (!leaving) return list;
    releaseItemUrls(leaving);
    return list.filter((item) => item.id !== id);
  };
}

export function emptyList(list: ImageItem[]): ImageItem[] {
  releaseAll(list);
  return [];
}
