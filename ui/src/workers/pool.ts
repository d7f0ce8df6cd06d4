// Page side of the encoder workers: one decode per item, its scale steps spread over the workers.
//
// An item is decoded by one worker, which holds the image and runs its steps. What a free worker
// takes next is decided in `schedule.ts`: the step a search needs now, then a decode (largest
// image first, all of the run's decodes queued before any starts, a few at once), then a copy for
// a needed step whose holder is busy; a step further down a search (speculation) only when none
// of these waits and only in the room they will need. Copies of an item's image are lent (moved,
// not copied again) to other workers for one step each, so the longest search is shared out
// instead of running on one worker while the others idle. A step that fits ends its search, so
// the steps asked for after it are dropped at once.
//
// Memory is admitted against one budget of what things really cost in the web process
// (`costs.ts`): a held decoded image, a copy, and a step in flight at its size, in what the list's
// thumbnails leave of the allowance. A decode is admitted only with room for its first step
// beside it; when nothing else runs, the step a search needs always may, so a run never stalls on
// its own budget.
import type { EncodeFormat, DecodedSource, ScaleStep, StepResult } from "../compression/search";
import type { DecodeHints, ImageCodec } from "../compression/item";
import type { FromWorker, ToWorker } from "./protocol";
import { workFor, type Admission } from "./schedule";
import {
  COPY_BYTES_PER_PIXEL,
  DRAWN_BYTES_PER_PIXEL,
  HELD_BYTES_PER_PIXEL,
  STEP_BYTES_PER_PIXEL,
  decodeBytes,
  engineBudget,
} from "./costs";

export interface PoolOptions {
  workers: number;
  /** Decodes at once: more only compete for the same memory bandwidth. */
  decodes: number;
  /**
   * Bytes of the web process the engine's work and the list's thumbnails may take together,
   * counted at the costs of `costs.ts`.
   */
  budgetBytes: number;
  /** Steps one search may have asked for at once: the one it needs and the speculative ones. */
  searchWindow: number;
  /** Decodes on the page, through the image element, what a worker's decoder refuses (e.g. SVG). */
  decodeOnPage?: (blob: Blob) => Promise<ImageBitmap>;
}

const CANCELLED = "cancelled";

interface Lane {
  worker: Worker;
  busy: boolean;
  /** What the worker keeps of the last lent copy it drew, until it draws another image or that item goes. */
  drawnBytes: number;
  drawnFrom?: Source;
  answers: Map<number, (message: FromWorker) => void>;
}

interface Source {
  key: number;
  holder: Lane;
  pixels: number;
  /** The held image's cost, kept until the last step in flight on it has answered. */
  heldBytes: number;
  copyBytes: number;
  spares: ImageBitmap[];
  /** Copies asked for and not yet made, and copies out on loan. */
  copiesAsked: number;
  lentOut: number;
  open: StepTask[]; // asked for and not yet answered, in the order asked
  inFlight: number;
  released: boolean;
}

interface StepTask {
  source: Source;
  format: EncodeFormat;
  step: ScaleStep;
  targetKb: number | null;
  started?: { lane: Lane; id: number; bytes: number };
  resolve(result: StepResult): void;
  reject(error: unknown): void;
}

interface DecodeTask {
  blob: Blob;
  pixels: number;
  signal?: AbortSignal;
  resolve(source: DecodedSource): void;
  reject(error: unknown): void;
}

// A list row always knows its size; without it, a compressed file's size is the best guess.
const guessPixels = (blob: Blob) => blob.size * 10;

export class EncoderPool implements ImageCodec {
  readonly searchWindow: number;
  /** Set once a worker has failed outside any task (it did not load, or it died). */
  broken: string | null = null;
  private lanes: Lane[];
  private decodes: DecodeTask[] = [];
  private sources = new Set<Source>();
  private nextId = 1;
  private nextKey = 1;
  private decoding = 0;
  private decodingPixels = 0;
  private stepsInFlight = 0;
  private used = 0;
  private budget: number;
  private pumpQueued = false;

  constructor(
    private options: PoolOptions,
    createWorker: () => Worker,
  ) {
    this.searchWindow = options.searchWindow;
    this.budget = options.budgetBytes;
    this.lanes = Array.from({ length: options.workers }, () => {
      const lane: Lane = { worker: createWorker(), busy: false, drawnBytes: 0, answers: new Map() };
      lane.worker.onmessage = (event: MessageEvent<FromWorker>) => {
        const answer = lane.answers.get(event.data.id);
        lane.answers.delete(event.data.id);
        answer?.(event.data);
      };
      lane.worker.onerror = (event) => this.breakDown(event.message || "encoder worker failed");
      return lane;
    });
  }

  // Half the allowance stays the engine's however many thumbnails the list shows, so a run of a
  // long list of large photographs still has room for its work.
  reserveBeside(bytes: number): void {
    this.budget = engineBudget(this.options.budgetBytes, bytes, this.options.budgetBytes / 2);
    this.pump();
  }

  /** The budget of the current run's work; for tests of the budget. */
  get budgetBytes(): number {
    return this.budget;
  }

  /** Bytes the pool counts as taken now; for tests of the budget. */
  get usedBytes(): number {
    return this.used;
  }

  // A failed worker may hold decoded images or never answer: everything waiting fails with its
  // error, so a run ends with a message instead of waiting for ever.
  private breakDown(error: string) {
    if (this.broken) return;
    this.broken = error;
    for (const lane of this.lanes) {
      const answers = [...lane.answers.values()];
      lane.answers.clear();
      for (const answer of answers) answer({ id: 0, ok: false, error });
    }
    for (const task of this.decodes.splice(0)) task.reject(new Error(error));
    for (const source of this.sources) for (const task of source.open.splice(0)) task.reject(new Error(error));
    for (const lane of this.lanes) lane.worker.terminate();
  }

  decode(blob: Blob, hints: DecodeHints = {}): Promise<DecodedSource> {
    return new Promise((resolve, reject) => {
      if (this.broken) return reject(new Error(this.broken));
      const { signal } = hints;
      if (signal?.aborted) return reject(CANCELLED);
      const task: DecodeTask = { blob, pixels: hints.pixels || guessPixels(blob), signal, resolve, reject };
      this.decodes.push(task);
      signal?.addEventListener("abort", () => this.dropDecode(task), { once: true });
      this.pump();
    });
  }

  private dropDecode(task: DecodeTask) {
    const at = this.decodes.indexOf(task);
    if (at < 0) return;
    this.decodes.splice(at, 1);
    task.reject(CANCELLED);
  }

  private send(lane: Lane, message: ToWorker, transfer: Transferable[] = []) {
    lane.worker.postMessage(message, transfer);
  }

  /** Sends a request that `lane` answers; `heavy` ones occupy the lane until then. */
  private ask(lane: Lane, message: ToWorker & { id: number }, transfer: Transferable[], heavy: boolean, done: (m: FromWorker) => void) {
    if (heavy) lane.busy = true;
    lane.answers.set(message.id, (answer) => {
      if (heavy) lane.busy = false;
      done(answer);
      this.pump();
    });
    this.send(lane, message, transfer);
  }

  private startDecode(lane: Lane, task: DecodeTask) {
    const key = this.nextKey++;
    const reserved = task.pixels * HELD_BYTES_PER_PIXEL;
    this.decoding++;
    this.decodingPixels += task.pixels;
    this.used += reserved;
    const decoded = () => {
      this.decoding--;
      this.decodingPixels -= task.pixels;
    };
    const fail = (error: unknown) => {
      decoded();
      this.used -= reserved;
      task.reject(error);
    };
    const held = (answer: FromWorker) => {
      if (!answer.ok) return fail(new Error(answer.error));
      if (!("width" in answer)) return fail(new Error("unexpected answer"));
      decoded();
      // The reservation now follows the real size, not the hint.
      const pixels = answer.width * answer.height;
      this.used += pixels * HELD_BYTES_PER_PIXEL - reserved;
      const source: Source = {
        key,
        holder: lane,
        pixels,
        heldBytes: pixels * HELD_BYTES_PER_PIXEL,
        copyBytes: 0,
        spares: [],
        copiesAsked: 0,
        lentOut: 0,
        open: [],
        inFlight: 0,
        released: false,
      };
      this.sources.add(source);
      if (task.signal?.aborted) {
        this.release(source);
        return task.reject(CANCELLED);
      }
      // A failed run stops every search of that run, not only its queued decodes.
      task.signal?.addEventListener("abort", () => this.release(source), { once: true });
      task.resolve(this.handleFor(source, answer.width, answer.height));
    };
    const message = { type: "decode" as const, id: this.nextId++, key, blob: task.blob };
    this.ask(lane, message, [], true, (answer) => {
      if (answer.ok || !this.options.decodeOnPage) return held(answer);
      // The worker's decoder refused it; the page's image element may still read it. The lane
      // stays taken meanwhile, since the worker is about to hold the image.
      lane.busy = true;
      this.options.decodeOnPage(task.blob).then(
        (bitmap) => {
          const retry = { type: "decode" as const, id: this.nextId++, key, bitmap };
          this.ask(lane, retry, [bitmap], true, held);
        },
        () => {
          lane.busy = false;
          fail(new Error(answer.error));
          this.pump();
        },
      );
    });
  }

  private handleFor(source: Source, width: number, height: number): DecodedSource {
    return {
      width,
      height,
      encodeStep: (format, step, targetKb) =>
        new Promise<StepResult>((resolve, reject) => {
          if (this.broken) return reject(new Error(this.broken));
          if (source.released) return reject(CANCELLED);
          source.open.push({ source, format, step, targetKb, resolve, reject });
          this.pump();
        }),
      cancelPending: () => this.cancelOpen(source),
      release: () => this.release(source),
    };
  }

  // Queued steps are dropped; started ones are told to stop after their current rung, and their
  // answers are ignored. The lane stays busy until its worker has really stopped.
  private cancelOpen(source: Source) {
    this.cancel(source.open.splice(0));
  }

  private cancel(tasks: StepTask[]) {
    for (const task of tasks) {
      if (task.started) this.send(task.started.lane, { type: "cancel", id: task.started.id });
      task.reject(CANCELLED);
    }
  }

  private release(source: Source) {
    if (source.released) return;
    source.released = true;
    this.cancelOpen(source);
    this.send(source.holder, { type: "release", key: source.key });
    for (const spare of source.spares) spare.close();
    source.spares = [];
    this.settleIfIdle(source);
    this.pump();
  }

  // A released item's memory is free only once nothing runs on it and no copy is on its way.
  private settleIfIdle(source: Source) {
    if (!source.released || source.inFlight > 0 || source.copiesAsked > 0 || !this.sources.has(source)) return;
    this.sources.delete(source);
    this.used -= source.heldBytes + source.copyBytes;
    for (const lane of this.lanes) {
      if (lane.drawnFrom !== source) continue;
      this.used -= lane.drawnBytes;
      lane.drawnBytes = 0;
      lane.drawnFrom = undefined;
    }
  }

  private stepBytes(task: StepTask) {
    return task.step.width * task.step.height * STEP_BYTES_PER_PIXEL;
  }

  private fits(bytes: number) {
    return this.used + bytes <= this.budget;
  }

  private startStep(lane: Lane, task: StepTask) {
    const { source } = task;
    // A worker that holds the item draws from its own image; any other borrows a spare.
    const lent = lane === source.holder ? undefined : source.spares.pop();
    if (lent) source.lentOut++;
    const drawn = lent ? source.pixels * DRAWN_BYTES_PER_PIXEL : 0;
    this.used += drawn - lane.drawnBytes;
    lane.drawnBytes = drawn;
    lane.drawnFrom = lent ? source : undefined;
    const id = this.nextId++;
    const bytes = this.stepBytes(task);
    this.stepsInFlight++;
    task.started = { lane, id, bytes };
    source.inFlight++;
    this.used += bytes;
    const { format, targetKb } = task;
    const { width, height, qualities } = task.step;
    const message = { type: "step" as const, id, key: source.key, format, width, height, qualities, targetKb, lent };
    this.ask(lane, message, lent ? [lent] : [], true, (answer) => {
      this.stepsInFlight--;
      source.inFlight--;
      this.used -= bytes;
      if (lent) source.lentOut--;
      if ("lent" in answer && answer.lent) {
        if (source.released) answer.lent.close();
        else source.spares.push(answer.lent);
      }
      const at = source.open.indexOf(task);
      if (at >= 0) source.open.splice(at, 1);
      this.settleIfIdle(source);
      if (!answer.ok) return task.reject(new Error(answer.error));
      if (!("sizes" in answer)) return task.reject(new Error("unexpected answer"));
      // The search ends at this step or an earlier one: what it asked for after it is of no use,
      // and must not look like the step it needs next before the search has had time to say so.
      if (answer.blob && task.targetKb !== null && at >= 0) this.cancel(source.open.splice(at));
      task.resolve({ sizes: answer.sizes, blob: answer.blob });
    });
  }

  private askCopy(source: Source) {
    const copyBytes = source.pixels * COPY_BYTES_PER_PIXEL;
    source.copiesAsked++;
    source.copyBytes += copyBytes;
    this.used += copyBytes;
    const message = { type: "copy" as const, id: this.nextId++, key: source.key, count: 1 };
    this.ask(source.holder, message, [], false, (answer) => {
      source.copiesAsked--;
      const copies = answer.ok && "copies" in answer ? answer.copies : [];
      if (copies.length === 0) {
        source.copyBytes -= copyBytes;
        this.used -= copyBytes;
      }
      if (!source.released) source.spares.push(...copies);
      else copies.forEach((copy) => copy.close());
      this.settleIfIdle(source);
    });
  }

  private readonly admission: Admission = {
    fits: (bytes) => this.fits(bytes),
    decodeBytes,
    stepBytes: (pixels) => pixels * STEP_BYTES_PER_PIXEL,
    copyBytes: (pixels) => pixels * COPY_BYTES_PER_PIXEL,
    drawnBytes: (pixels) => pixels * DRAWN_BYTES_PER_PIXEL,
  };

  // Deferred to the end of the current task, so a run's decodes are all queued before the first
  // is picked, and a burst of answers is scheduled once.
  private pump() {
    if (this.pumpQueued) return;
    this.pumpQueued = true;
    queueMicrotask(() => {
      this.pumpQueued = false;
      this.schedule();
    });
  }

  private schedule() {
    if (this.broken) return;
    for (const lane of this.lanes) {
      if (lane.busy) continue;
      const work = workFor<Lane, StepTask, Source>(lane, {
        sources: this.sources,
        decodes: this.decodes,
        decoding: this.decoding,
        decodingPixels: this.decodingPixels,
        maxDecodes: this.options.decodes,
        searchWindow: this.searchWindow,
        stepsInFlight: this.stepsInFlight,
        admission: this.admission,
      });
      if (work.kind === "step") this.startStep(lane, work.task);
      else if (work.kind === "decode") this.startDecode(lane, this.decodes.splice(work.index, 1)[0]);
      else if (work.kind === "copy") this.askCopy(work.source);
    }
  }
}
