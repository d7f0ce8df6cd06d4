// Encoding on the page's own thread: the road where no worker can draw (and the reference the
// workers must match byte for byte).
import { loadImage } from "../intake/loadImage";
import type { ImageCodec } from "./item";
import { stepByRungs, type DecodedSource, type EncodeFormat } from "./search";

export function encodeCanvas(
  image: CanvasImageSource,
  format: EncodeFormat,
  quality: number,
  width: number,
  height: number,
): Promise<Blob | null> {
  if (width < 1 || height < 1) return Promise.resolve(null);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return Promise.resolve(null);
  context.drawImage(image, 0, 0, width, height);
  return new Promise((resolve) => {
    const done = (blob: Blob | null) => {
      canvas.width = 0;
      canvas.height = 0;
      resolve(blob);
    };
    if (format === "png") canvas.toBlob(done, "image/png");
    else canvas.toBlob(done, "image/jpeg", quality);
  });
}

export const pageCodec: ImageCodec = {
  searchWindow: 1,
  async decode(file: Blob): Promise<DecodedSource> {
    const image = await loadImage(file);
    return {
      width: image.naturalWidth,
      height: image.naturalHeight,
      encodeStep: stepByRungs((format, quality, width, height) => encodeCanvas(image, format, quality, width, height)),
      release: () => undefined,
    };
  },
};
