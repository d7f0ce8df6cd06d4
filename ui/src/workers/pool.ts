// Page side of the encoder workers: one decode per item, its encodes spread over the workers.
//
// An item is decoded by one worker, which also hands back a few copies of the decoded image; a
// copy is lent (moved, not copied again) to a further worker for one of the item's encodes and
// comes back with its answer.
// Work is picked in this order: the earliest open encode of each search (it is needed whatever
// happens), then decodes of new items, largest file first, while few enough images are held,
// then the speculative encodes further down each search. So the page's thread only passes
// messages, and spare workers shorten the longest search instead of idling.
import type { EncodeFormat, DecodedSource } from "../compression/search";
import type { ImageCodec } from "../compression/item";
import type { FromWorker, ToWorker } from "./protocol";

export interface PoolOptions {
  workers: number;
  /** Items held decoded at once, so memory stays bounded however long the list is. */
  maxHeld: number;
  /** Bytes of decoded pixels (originals and their copies) held at once, beyond the first item. */
  heldBytes: number;
  searchWindow: number;
}

interface Lane {
  worker: Worker;
  busy: boolean;
  settle?: (message: FromWorker) => void;
}

interface Source {
  key: number;
  holders: Set<Lane>;
  spares: ImageBitmap[];
  bytes: number;
  open: EncodeTask[]; // requested and not yet answered, in request order
  released: boolean;
}

interface EncodeTask {
  kind: "encode";
  source: Source;
  format: EncodeFormat;
  quality: number;
  width: number;
  height: number;
  started: boolean;
  resolve(blob: Blob | null): void;
  reject(error: unknown): void;
}

interface DecodeTask {
  kind: "decode";
  blob: Blob;
  copies: number;
  signal?: AbortSignal;
  resolve(source: DecodedSource): void;
  reject(error: unknown): void;
}

const CANCELLED = "cancelled";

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
  private heldBytes = 0;

  constructor(
    private options: PoolOptions,
    createWorker: () => Worker,
  ) {
    this.searchWindow = options.searchWindow;
    this.lanes = Array.from({ length: options.workers }, () => {
      const lane: Lane = { worker: createWorker(), busy: false };
      lane.worker.onmessage = (event: MessageEvent<FromWorker>) => lane.settle?.(event.data);
      lane.worker.onerror = (event) => this.breakDown(event.message || "encoder worker failed");
      return lane;
    });
  }

  // A failed worker may hold decoded images or never answer: everything waiting fails with its
  // error, so a run ends with a message instead of waiting for ever.
  private breakDown(error: string) {
    if (this.broken) return;
    this.broken = error;
    for (const lane of this.lanes) lane.settle?.({ id: 0, ok: false, error });
    for (const task of this.decodes.splice(0)) task.reject(new Error(error));
    for (const source of this.sources) {
      const waiting = source.open.filter((t) => !t.started);
      source.open = source.open.filter((t) => t.started);
      for (const task of waiting) task.reject(new Error(error));
    }
    for (const lane of this.lanes) lane.worker.terminate();
  }

  decode(blob: Blob, signal?: AbortSignal, parallel = this.searchWindow): Promise<DecodedSource> {
    return new Promise((resolve, reject) => {
      if (this.broken) return reject(new Error(this.broken));
      if (signal?.aborted) return reject(CANCELLED);
      const copies = Math.max(0, Math.min(parallel, this.lanes.length) - 1);
      const task: DecodeTask = { kind: "decode", blob, copies, signal, resolve, reject };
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

  private run(lane: Lane, message: ToWorker & { id: number }, transfer: Transferable[], done: (m: FromWorker) => void) {
    lane.busy = true;
    lane.settle = (answer) => {
      lane.busy = false;
      lane.settle = undefined;
      done(answer);
      this.pump();
    };
    this.send(lane, message, transfer);
  }

  private startDecode(lane: Lane, task: DecodeTask) {
    const key = this.nextKey++;
    this.decoding++;
    const budget = Math.max(0, this.options.heldBytes - this.heldBytes);
    const message = { type: "decode" as const, id: this.nextId++, key, blob: task.blob, copies: task.copies, budget };
    this.run(lane, message, [], (answer) => {
      this.decoding--;
      if (!answer.ok) return task.reject(new Error(answer.error));
      if (!("width" in answer)) return task.reject(new Error("unexpected answer"));
      const bytes = (1 + answer.copies.length) * answer.width * answer.height * 4;
      this.heldBytes += bytes;
      const source: Source = { key, holders: new Set([lane]), spares: answer.copies, bytes, open: [], released: false };
      this.sources.add(source);
      if (task.signal?.aborted) {
        this.release(source);
        return task.reject(CANCELLED);
      }
      task.resolve(this.handleFor(source, answer.width, answer.height));
    });
  }

  private handleFor(source: Source, width: number, height: number): DecodedSource {
    return {
      width,
      height,
      encode: (format, quality, w, h) =>
        new Promise<Blob | null>((resolve, reject) => {
          if (this.broken) return reject(new Error(this.broken));
          if (source.released) return reject(CANCELLED);
          source.open.push({ kind: "encode", source, format, quality, width: w, height: h, started: false, resolve, reject });
          this.pump();
        }),
      cancelPending: () => this.cancelQueued(source),
      release: () => this.release(source),
    };
  }

  private cancelQueued(source: Source) {
    const queued = source.open.filter((t) => !t.started);
    source.open = source.open.filter((t) => t.started);
    for (const task of queued) task.reject(CANCELLED);
  }

  private release(source: Source) {
    if (source.released) return;
    source.released = true;
    this.cancelQueued(source);
    for (const lane of source.holders) this.send(lane, { type: "release", key: source.key });
    for (const spare of source.spares) spare.close();
    source.spares = [];
    this.heldBytes -= source.bytes;
    this.sources.delete(source);
    this.pump();
  }

  private startEncode(lane: Lane, task: EncodeTask) {
    const { source } = task;
    task.started = true;
    // A worker that holds the item draws its own copy; any other borrows a spare for this encode,
    // since every copy a worker keeps costs it far more memory than the pixels themselves.
    const lent = source.holders.has(lane) ? undefined : source.spares.pop();
    const message = { type: "encode" as const, id: this.nextId++, key: source.key, ...pick(task), lent };
    this.run(lane, message, lent ? [lent] : [], (answer) => {
      source.open = source.open.filter((t) => t !== task);
      if (answer.ok && "lent" in answer && answer.lent) {
        if (source.released) answer.lent.close();
        else source.spares.push(answer.lent);
      }
      if (!answer.ok) return task.reject(new Error(answer.error));
      if (!("blob" in answer)) return task.reject(new Error("unexpected answer"));
      task.resolve(answer.blob);
    });
  }

  /** The queued encode `lane` should take at `depth` in its search (0: the one needed anyway). */
  private encodeFor(lane: Lane, depth: number): EncodeTask | undefined {
    for (const source of this.sources) {
      if (!source.holders.has(lane) && source.spares.length === 0) continue;
      const task = source.open[depth];
      if (task && !task.started && source.open.slice(0, depth).every((t) => t.started)) return task;
    }
    return undefined;
  }

  private nextDecode(): DecodeTask | undefined {
    if (this.decodes.length === 0) return undefined;
    const held = this.sources.size + this.decoding;
    if (held > 0 && (held >= this.options.maxHeld || this.heldBytes >= this.options.heldBytes)) return undefined;
    let best = 0;
    this.decodes.forEach((t, i) => {
      if (t.blob.size > this.decodes[best].blob.size) best = i;
    });
    return this.decodes.splice(best, 1)[0];
  }

  private pump() {
    if (this.broken) return;
    for (const lane of this.lanes) {
      if (lane.busy) continue;
      const certain = this.encodeFor(lane, 0);
      if (certain) {
        this.startEncode(lane, certain);
        continue;
      }
      const decode = this.nextDecode();
      if (decode) {
        this.startDecode(lane, decode);
        continue;
      }
      for (let depth = 1; depth < this.searchWindow; depth++) {
        const speculative = this.encodeFor(lane, depth);
        if (speculative) {
          this.startEncode(lane, speculative);
          break;
        }
      }
    }
  }
}

function pick(task: EncodeTask) {
  return { format: task.format, quality: task.quality, width: task.width, height: task.height };
}
