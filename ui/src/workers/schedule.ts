// What a free encoder worker takes next, decided from the pool's state alone, so the rules can be
// checked without workers.
//
// Work is taken by what the run needs for certain, in this order: the step a search waits for
// (the worker's own items first), a decode (largest image first, a few at once), and once no decode
// waits, a copy of an item whose needed step waits for its busy holder. Only when none of these waits does a worker run a
// step further down a search (speculation, which may turn out unused) or take a copy of the item
// with the most pixels still ahead, so speculation never holds up a needed step or a decode, and
// never takes the memory they will need.
import type { Size } from "../compression/search";

export interface LaneState {
  busy: boolean;
}

export interface StepState {
  /** Set once a worker runs the step. */
  started?: unknown;
  step: Size;
}

export interface SourceState<L extends LaneState, T extends StepState> {
  holder: L;
  pixels: number;
  /** Copies of the image ready to be lent, and copies asked for and not yet made. */
  spares: readonly unknown[];
  copiesAsked: number;
  released: boolean;
  /** Steps asked for and not yet answered, in the order the search asked for them. */
  open: readonly T[];
}

export interface DecodeState {
  pixels: number;
}

/** What admission needs to know of the budget: its room, and what each kind of work takes. */
export interface Admission {
  fits(bytes: number): boolean;
  /** A decode of an image of `pixels`, with its first step beside it. */
  decodeBytes(pixels: number): number;
  /** A step of a size of `pixels`. */
  stepBytes(pixels: number): number;
  copyBytes(pixels: number): number;
  /** What a worker keeps of its first drawing of a lent copy of an image of `pixels`. */
  drawnBytes(pixels: number): number;
}

export interface PoolState<L extends LaneState, T extends StepState, S extends SourceState<L, T>> {
  sources: Iterable<S>;
  decodes: readonly DecodeState[];
  /** Decodes running now, at most `maxDecodes`, and their images' pixels. */
  decoding: number;
  decodingPixels: number;
  maxDecodes: number;
  searchWindow: number;
  stepsInFlight: number;
  admission: Admission;
}

export type Work<T, S> =
  | { kind: "step"; task: T; speculative: boolean }
  | { kind: "decode"; index: number }
  | { kind: "copy"; source: S }
  | { kind: "none" };

const NONE = { kind: "none" } as const;

const area = (size: Size) => size.width * size.height;

const needsNow = <T extends StepState>(source: { released: boolean; open: readonly T[] }) =>
  !source.released && source.open.length > 0 && !source.open[0].started;

/** A step run by `lane`: on a lent copy, with what the worker keeps of drawing it. */
function runBytes<L extends LaneState, T extends StepState>(
  lane: L,
  source: SourceState<L, T>,
  task: T,
  admission: Admission,
) {
  const step = admission.stepBytes(area(task.step));
  return lane === source.holder ? step : step + admission.drawnBytes(source.pixels);
}

function canRun<L extends LaneState>(lane: L, source: { holder: L; spares: readonly unknown[] }) {
  return lane === source.holder || source.spares.length > 0;
}

/** The step a search waits for that `lane` can draw, its own items first; alone it runs whatever it costs. */
function neededStep<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(
  lane: L,
  state: PoolState<L, T, S>,
): T | undefined {
  let borrowed: T | undefined;
  for (const source of state.sources) {
    if (!needsNow(source) || !canRun(lane, source)) continue;
    const task = source.open[0];
    if (state.stepsInFlight > 0 && !state.admission.fits(runBytes(lane, source, task, state.admission))) continue;
    if (lane === source.holder) return task;
    borrowed ??= task;
  }
  return borrowed;
}

function largestDecode(decodes: readonly DecodeState[]): number {
  let best = -1;
  decodes.forEach((t, i) => {
    if (best < 0 || t.pixels > decodes[best].pixels) best = i;
  });
  return best;
}

function heldAnything<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(state: PoolState<L, T, S>) {
  if (state.decoding > 0) return true;
  for (const _ of state.sources) return true;
  return false;
}

/** Whether the next decode has room in the budget (the first image always has). */
function decodeHasRoom<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(
  state: PoolState<L, T, S>,
  index: number,
) {
  return !heldAnything(state) || state.admission.fits(state.admission.decodeBytes(state.decodes[index].pixels));
}

// What the work certain to come will take: the needed steps not yet started, the first steps of the
// decodes in flight, and the next decode. Speculation and its copies must leave that free.
function reserved<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(state: PoolState<L, T, S>) {
  const { admission } = state;
  let bytes = admission.stepBytes(state.decodingPixels);
  for (const source of state.sources) if (needsNow(source)) bytes += admission.stepBytes(area(source.open[0].step));
  const next = largestDecode(state.decodes);
  if (next >= 0) bytes += admission.decodeBytes(state.decodes[next].pixels);
  return bytes;
}

/** A copy for the item whose needed step waits longest for its busy holder: certain work. */
function copyForNeeded<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(
  state: PoolState<L, T, S>,
): S | undefined {
  let top: S | undefined;
  for (const source of state.sources) {
    if (!needsNow(source) || !source.holder.busy || source.spares.length > 0 || source.copiesAsked > 0) continue;
    if (!top || pixelsAhead(source) > pixelsAhead(top)) top = source;
  }
  if (!top) return undefined;
  const { admission } = state;
  const bytes = admission.copyBytes(top.pixels) + admission.drawnBytes(top.pixels) + admission.stepBytes(area(top.open[0].step));
  return admission.fits(bytes) ? top : undefined;
}

/** The first step not yet started of `source` within the search window, if its earlier ones run. */
function speculationOf<L extends LaneState, T extends StepState>(source: SourceState<L, T>, window: number): T | undefined {
  if (source.released) return undefined;
  for (let depth = 1; depth < Math.min(window, source.open.length); depth++) {
    if (!source.open.slice(0, depth).every((t) => t.started)) return undefined;
    if (!source.open[depth].started) return source.open[depth];
  }
  return undefined;
}

function pixelsAhead<T extends StepState>(source: { open: readonly T[] }) {
  return source.open.reduce((sum, t) => sum + (t.started ? 0 : area(t.step)), 0);
}

/** A copy of the item with the most pixels ahead, when more of its steps wait than can run. */
function copyForLongest<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(
  state: PoolState<L, T, S>,
  reserve: number,
): S | undefined {
  let top: S | undefined;
  for (const source of state.sources) {
    if (source.released || pixelsAhead(source) === 0) continue;
    if (!top || pixelsAhead(source) > pixelsAhead(top)) top = source;
  }
  if (!top) return undefined;
  const waiting = top.open.slice(0, state.searchWindow).filter((t) => !t.started).length;
  const holderFree = top.holder.busy ? 0 : 1;
  if (waiting - holderFree - top.spares.length - top.copiesAsked <= 0) return undefined;
  const task = top.open.find((t) => !t.started)!;
  const { admission } = state;
  const bytes = admission.copyBytes(top.pixels) + admission.drawnBytes(top.pixels) + admission.stepBytes(area(task.step));
  return admission.fits(bytes + reserve) ? top : undefined;
}

export function workFor<L extends LaneState, T extends StepState, S extends SourceState<L, T>>(
  lane: L,
  state: PoolState<L, T, S>,
): Work<T, S> {
  const needed = neededStep(lane, state);
  if (needed) return { kind: "step", task: needed, speculative: false };

  const next = largestDecode(state.decodes);
  const decodeWaits = next >= 0 && decodeHasRoom(state, next);
  if (decodeWaits && state.decoding < state.maxDecodes) return { kind: "decode", index: next };

  let neededWaits = false;
  for (const source of state.sources) neededWaits ||= needsNow(source);
  if (neededWaits) {
    // While decodes wait, a worker without work waits for room to decode an image of its own:
    // lending it a copy would spread items over workers, each worker drawing another's image
    // afresh (its first drawing of an image is the slow one) and holding more of them.
    if (next >= 0) return NONE;
    const source = copyForNeeded(state);
    return source ? { kind: "copy", source } : NONE;
  }
  // A decode that waits only for a decoder to be free is certain work as well.
  if (decodeWaits) return NONE;

  const reserve = reserved(state);
  for (const source of state.sources) {
    const task = speculationOf(source, state.searchWindow);
    if (task && canRun(lane, source) && state.admission.fits(runBytes(lane, source, task, state.admission) + reserve))
      return { kind: "step", task, speculative: true };
  }
  const source = copyForLongest(state, reserve);
  return source ? { kind: "copy", source } : NONE;
}
