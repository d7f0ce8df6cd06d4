// What the engine's work really costs the web process, per pixel, as bench/ui/cost_probe.mjs
// measured it in the program's web view (WebKitGTK, Skia painting on the CPU, one allocator arena
// that keeps its blocks); the budget admits work at these costs.
//
// - A decode in a worker (createImageBitmap of the file) peaks at 8.3 B/px and keeps its bitmap,
//   4 B/px. The first drawing of that bitmap keeps another 8.7 B/px in the worker for its later
//   drawings, so an image that is held and drawn from costs 13 B/px; it is counted so from its
//   decode on, which covers the decode's own peak.
// - A step: a canvas of the step's size (4 B/px) and the JPEG encoder's buffers (7 B/px) while it
//   encodes.
// - A copy lent to another worker: its pixels (4 B/px) and as much again on its first transfer out
//   of the holder, and the borrower keeps what it made for its first drawing of it (8.7 B/px)
//   until it draws another image, even once the copy has gone back. Measured alone a copy seems to
//   cost less, as it takes blocks freed before it; at the end of a ten-photo run, with copies of
//   the largest photograph lent to every worker, the web process peaked above the count by about
//   4 B/px of each copy.
// - The outputs of a run, held on the page until its end, cost the web process next to nothing
//   (under 1 byte per byte at their creation, none kept): their bytes are kept outside it.
// - Each thumbnail the list shows is decoded at its photograph's full size, 4 B/px, whatever size
//   it is drawn at; these are counted against the same allowance as the engine's work.
export const HELD_BYTES_PER_PIXEL = 13;
export const STEP_BYTES_PER_PIXEL = 11;
export const COPY_BYTES_PER_PIXEL = 8;
export const DRAWN_BYTES_PER_PIXEL = 9;
export const THUMBNAIL_BYTES_PER_PIXEL = 4;

/** What a decode takes, with its first step at the image's full size beside it. */
export function decodeBytes(pixels: number): number {
  return pixels * (HELD_BYTES_PER_PIXEL + STEP_BYTES_PER_PIXEL);
}

/** The list's thumbnails that are loaded: full-size decodes, each kept while its row is shown. */
export function thumbnailBytes(images: Iterable<{ complete: boolean; naturalWidth: number; naturalHeight: number }>): number {
  let bytes = 0;
  for (const image of images) if (image.complete) bytes += image.naturalWidth * image.naturalHeight * THUMBNAIL_BYTES_PER_PIXEL;
  return bytes;
}

/**
 * The budget of a run's work: the allowance less what the list's thumbnails take, and never less
 * than `floor`, so a long list of large photographs still leaves the engine room for its work.
 */
export function engineBudget(allowance: number, besideBytes: number, floor: number): number {
  return Math.max(floor, allowance - besideBytes);
}
