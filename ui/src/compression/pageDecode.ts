// The page's own decoder, through the image element: it reads what a worker's decoder refuses
// (SVG above all), and its pixels are handed to a worker like any decoded image.
import { loadImage } from "../intake/loadImage";

export async function decodeOnPage(data: Blob): Promise<ImageBitmap> {
  return createImageBitmap(await loadImage(data));
}
