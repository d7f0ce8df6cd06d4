// The smart search as plain functions, so its candidates and bounds can be checked without a canvas.
import type { OutputFormat, QualityLevel } from "../types";

export type EncodeFormat = "jpg" | "png";

export interface Size {
  width: number;
  height: number;
}

export interface ResizeBox extends Size {
  keepAspect: true;
}

export interface Candidate extends Size {
  quality: number;
}

export interface EncodedImage extends Size {
  blob: Blob;
}

export const QUALITY_LADDER: readonly number[] = [0.92, 0.85, 0.75, 0.65, 0.55, 0.45];
export const FALLBACK_QUALITY = 0.6;

/** Rounds halves upwards, as every size of the pipeline does. */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** Kilobytes of 1024 bytes, rounded to the nearest whole number, halves upwards. */
export function sizeKbOf(bytes: number): number {
  return roundHalfUp(bytes / 1024);
}

/** A target is met by the exact fraction, never by a rounded size. */
export function fitsTarget(bytes: number, targetKb: number): boolean {
  return bytes / 1024 <= targetKb;
}

// The factor is kept as a double that loses a little at each subtraction: the eighth value is
// 0.30000000000000016 and must still run, which a factor computed as 1 - 0.1 * i would skip.
export function scaleFactors(): number[] {
  const factors: number[] = [];
  for (let g = 1; g >= 0.3; g -= 0.1) factors.push(g);
  return factors;
}

export function qualityForLevel(level: QualityLevel | string): number {
  switch (level) {
    case "best":
      return 0.92;
    case "high":
      return 0.85;
    case "medium":
      return 0.75;
    default:
      return 0.6;
  }
}

export function outputFormatFor(file: { name: string }): EncodeFormat {
  return file.name.toLowerCase().endsWith(".png") ? "png" : "jpg";
}

export function encodeFormatFor(setting: OutputFormat, file: { name: string }): EncodeFormat {
  return setting === "origin" ? outputFormatFor(file) : setting;
}

export interface SizeLimit {
  limitSize: boolean;
  maxWidth: string;
  maxHeight: string;
}

function limitValue(text: string): number {
  const value = parseInt(text, 10);
  return Math.max(1, Number.isNaN(value) ? 0 : value);
}

export function fitWithinLimit(width: number, height: number, limit: SizeLimit): Size {
  if (!limit.limitSize) return { width, height };
  const s = Math.min(1, limitValue(limit.maxWidth) / width, limitValue(limit.maxHeight) / height);
  return { width: Math.max(1, roundHalfUp(width * s)), height: Math.max(1, roundHalfUp(height * s)) };
}

// The fitted size goes through the box once more, so the smart base can come out a pixel smaller
// than the size manual mode encodes; that is how results have always been sized.
export function resolveResize(width: number, height: number, box?: ResizeBox): Size {
  if (!box) return { width, height };
  const f = Math.min(box.width / width, box.height / height);
  return { width: roundHalfUp(width * f), height: roundHalfUp(height * f) };
}

/** Every candidate of the search in the order it is tried; PNG ignores quality, so one per step. */
export function searchCandidates(base: Size, format: EncodeFormat): Candidate[] {
  const rungs = format === "png" ? QUALITY_LADDER.slice(0, 1) : QUALITY_LADDER;
  const candidates: Candidate[] = [];
  for (const g of scaleFactors()) {
    const width = Math.max(1, roundHalfUp(base.width * g));
    const height = Math.max(1, roundHalfUp(base.height * g));
    for (const quality of rungs) candidates.push({ width, height, quality });
  }
  return candidates;
}

/** A decoded image that can be encoded any number of times, then released. */
export interface DecodedSource extends Size {
  encode(format: EncodeFormat, quality: number, width: number, height: number): Promise<Blob | null>;
  /** Lets the search drop work it no longer needs; never changes an outcome. */
  cancelPending?(): void;
  release(): void;
}

export const NO_DATA_ERROR = "图片编码没有产生数据";

export function requireData(blob: Blob | null): Blob {
  if (!blob) throw new Error(NO_DATA_ERROR);
  return blob;
}

/**
 * Takes the first candidate, in order, whose bytes fit. Up to `window` candidates are encoded at
 * once; a later one is only ever used when every earlier one has been seen not to fit, so the
 * answer is the one a strictly sequential search gives.
 */
export async function firstFitting(
  candidates: readonly Candidate[],
  encode: (c: Candidate) => Promise<Blob | null>,
  targetKb: number,
  window: number,
): Promise<{ candidate: Candidate; blob: Blob } | null> {
  const started: Promise<Blob | null>[] = [];
  const startUpTo = (n: number) => {
    while (started.length < Math.min(n, candidates.length)) {
      const p = encode(candidates[started.length]);
      p.catch(() => undefined); // a failure after the answer is known must not go unhandled
      started.push(p);
    }
  };
  const width = Math.max(1, window);
  for (let i = 0; i < candidates.length; i++) {
    startUpTo(i + width);
    const blob = requireData(await started[i]);
    if (fitsTarget(blob.size, targetKb)) return { candidate: candidates[i], blob };
  }
  return null;
}

export async function compressToTarget(
  source: DecodedSource,
  format: EncodeFormat,
  targetKb: number,
  box: ResizeBox | undefined,
  window = 1,
): Promise<EncodedImage> {
  const base = resolveResize(source.width, source.height, box);
  const found = await firstFitting(
    searchCandidates(base, format),
    (c) => source.encode(format, c.quality, c.width, c.height),
    targetKb,
    window,
  );
  source.cancelPending?.();
  if (found) return { blob: found.blob, width: found.candidate.width, height: found.candidate.height };
  const blob = requireData(await source.encode(format, FALLBACK_QUALITY, base.width, base.height));
  return { blob, width: base.width, height: base.height };
}
