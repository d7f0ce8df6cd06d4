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

/** One scale step: a candidate size and the qualities tried there, in order. */
export interface ScaleStep extends Size {
  qualities: readonly number[];
}

/** The steps of the search in the order they are tried; PNG ignores quality, so one rung a step. */
export function searchSteps(base: Size, format: EncodeFormat): ScaleStep[] {
  const qualities = format === "png" ? QUALITY_LADDER.slice(0, 1) : QUALITY_LADDER;
  return scaleFactors().map((g) => ({
    width: Math.max(1, roundHalfUp(base.width * g)),
    height: Math.max(1, roundHalfUp(base.height * g)),
    qualities,
  }));
}

/** Every candidate of the search in the order it is tried. */
export function searchCandidates(base: Size, format: EncodeFormat): Candidate[] {
  return searchSteps(base, format).flatMap(({ width, height, qualities }) =>
    qualities.map((quality) => ({ width, height, quality })),
  );
}

/**
 * What one step gave: the byte count of every rung encoded, in order, and the bytes of the first
 * rung that fits (null when none did). Without a target the first rung is taken as it comes.
 */
export interface StepResult {
  sizes: number[];
  blob: Blob | null;
}

/** A decoded image that can be drawn at any size and encoded rung after rung, then released. */
export interface DecodedSource extends Size {
  encodeStep(format: EncodeFormat, step: ScaleStep, targetKb: number | null): Promise<StepResult>;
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
 * Runs a step's rungs one after another through `encode` (each may draw afresh or reuse one
 * drawing: the bytes are the same), stopping at the first that fits. An encode without data
 * fails the step, as it fails the item.
 */
export async function runStep(
  step: ScaleStep,
  targetKb: number | null,
  encode: (quality: number) => Promise<Blob | null>,
  stopped: () => boolean = () => false,
): Promise<StepResult> {
  const sizes: number[] = [];
  for (const quality of step.qualities) {
    if (stopped()) break;
    const blob = requireData(await encode(quality));
    sizes.push(blob.size);
    if (targetKb === null || fitsTarget(blob.size, targetKb)) return { sizes, blob };
  }
  return { sizes, blob: null };
}

/** A step made of one encode per rung, each drawing afresh: the reference the workers match. */
export function stepByRungs(
  encode: (format: EncodeFormat, quality: number, width: number, height: number) => Promise<Blob | null>,
): DecodedSource["encodeStep"] {
  return (format, step, targetKb) => runStep(step, targetKb, (q) => encode(format, q, step.width, step.height));
}

/** Encodes once at one size and quality, with no size test. */
export async function encodeOnce(source: DecodedSource, format: EncodeFormat, quality: number, size: Size) {
  const { blob } = await source.encodeStep(format, { ...size, qualities: [quality] }, null);
  return requireData(blob);
}

/**
 * Takes the first step, in order, that yields a fitting rung. Up to `window` steps are asked for
 * at once; a later one is only ever used when every earlier one has been seen not to fit, so the
 * answer is the one a strictly sequential search gives.
 */
export async function firstFittingStep(
  steps: readonly ScaleStep[],
  run: (step: ScaleStep) => Promise<StepResult>,
  window: number,
): Promise<{ step: ScaleStep; blob: Blob } | null> {
  const started: Promise<StepResult>[] = [];
  const startUpTo = (n: number) => {
    while (started.length < Math.min(n, steps.length)) {
      const p = run(steps[started.length]);
      p.catch(() => undefined); // a failure after the answer is known must not go unhandled
      started.push(p);
    }
  };
  const width = Math.max(1, window);
  for (let i = 0; i < steps.length; i++) {
    startUpTo(i + width);
    const { blob } = await started[i];
    if (blob) return { step: steps[i], blob };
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
  let found: { step: ScaleStep; blob: Blob } | null;
  try {
    found = await firstFittingStep(
      searchSteps(base, format),
      (step) => source.encodeStep(format, step, targetKb),
      window,
    );
  } finally {
    source.cancelPending?.();
  }
  if (found) return { blob: found.blob, width: found.step.width, height: found.step.height };
  const blob = await encodeOnce(source, format, FALLBACK_QUALITY, base);
  return { blob, width: base.width, height: base.height };
}
