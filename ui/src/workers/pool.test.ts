import { describe, expect, it } from "vitest";
import { EncoderPool, type PoolOptions } from "./pool";
import { COPY_BYTES_PER_PIXEL, DRAWN_BYTES_PER_PIXEL, HELD_BYTES_PER_PIXEL, STEP_BYTES_PER_PIXEL } from "./costs";
import type { FromWorker, ToWorker } from "./protocol";
import { compressToTarget, runStep, stepByRungs, type DecodedSource } from "../compression/search";

// Byte count of an encode, a pure function of what was asked, as a real encoder's would be.
const bytesFor = (w: number, h: number, q: number) => Math.round(w * h * q * 0.05);

interface Ledger {
  /** Images and copies alive in the fake workers. */
  held: number;
  peakHeld: number;
  decodesAtOnce: number;
  peakDecodesAtOnce: number;
  decodeOrder: string[];
  steps: number;
  /** Rungs encoded by the workers. */
  encodes: number;
  /** Steps of one image running at once, at most. */
  peakStepsPerImage: number;
  cancels: number;
  /** Largest byte count the pool had admitted while a worker was asked for something. */
  peakUsed: number;
  /** Requests the fake workers have taken and not yet answered. */
  inFlight: number;
}

const newLedger = (): Ledger => ({
  held: 0,
  peakHeld: 0,
  decodesAtOnce: 0,
  peakDecodesAtOnce: 0,
  decodeOrder: [],
  steps: 0,
  encodes: 0,
  peakStepsPerImage: 0,
  cancels: 0,
  peakUsed: 0,
  inFlight: 0,
});

// A fixed pseudo-random sequence keeps the interleaving the same on every run.
let seed = 7;
const nextDelay = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % 5);
const pause = () => new Promise((r) => setTimeout(r, nextDelay()));

interface FakeBitmap {
  w: number;
  h: number;
  close(): void;
}

// A worker that decodes "WxH" texts and answers after random delays, so answers come out of order.
function fakeWorkerFactory(ledger: Ledger, pool: () => EncoderPool | undefined) {
  return () => {
    const images = new Map<number, FakeBitmap>();
    const running = new Map<number, number>(); // key -> steps running
    const cancelled = new Set<number>();
    const bitmap = (w: number, h: number): FakeBitmap => {
      ledger.held++;
      ledger.peakHeld = Math.max(ledger.peakHeld, ledger.held);
      return { w, h, close: () => void ledger.held-- };
    };
    const worker = {
      onmessage: null as ((e: MessageEvent<FromWorker>) => void) | null,
      onerror: null,
      terminate: () => undefined,
      postMessage(message: ToWorker) {
        ledger.peakUsed = Math.max(ledger.peakUsed, pool()?.usedBytes ?? 0);
        const answer = (data: FromWorker) =>
          void pause().then(() => {
            worker.onmessage?.({ data } as MessageEvent<FromWorker>);
            ledger.inFlight--;
          });
        if (message.type === "decode" || message.type === "copy" || message.type === "step") ledger.inFlight++;
        switch (message.type) {
          case "release":
            images.get(message.key)?.close();
            images.delete(message.key);
            return;
          case "cancel":
            ledger.cancels++;
            cancelled.add(message.id);
            return;
          case "decode": {
            if (message.bitmap) {
              images.set(message.key, message.bitmap as unknown as FakeBitmap);
              const { w, h } = message.bitmap as unknown as FakeBitmap;
              return answer({ id: message.id, ok: true, width: w, height: h });
            }
            ledger.decodesAtOnce++;
            ledger.peakDecodesAtOnce = Math.max(ledger.peakDecodesAtOnce, ledger.decodesAtOnce);
            void message.blob!.text().then(async (text) => {
              ledger.decodeOrder.push(text);
              await pause();
              ledger.decodesAtOnce--;
              const m = /^(\d+)x(\d+)$/.exec(text);
              if (!m) return answer({ id: message.id, ok: false, error: "bad image" });
              images.set(message.key, bitmap(Number(m[1]), Number(m[2])));
              answer({ id: message.id, ok: true, width: Number(m[1]), height: Number(m[2]) });
            });
            return;
          }
          case "copy": {
            const image = images.get(message.key);
            const copies = image ? Array.from({ length: message.count }, () => bitmap(image.w, image.h)) : [];
            return answer({ id: message.id, ok: true, copies: copies as unknown as ImageBitmap[] });
          }
          case "step": {
            const image = (message.lent as unknown as FakeBitmap | undefined) ?? images.get(message.key);
            if (!image) return answer({ id: message.id, ok: false, error: "not held" });
            ledger.steps++;
            running.set(message.key, (running.get(message.key) ?? 0) + 1);
            ledger.peakStepsPerImage = Math.max(ledger.peakStepsPerImage, running.get(message.key)!);
            const encode = async (q: number) => {
              await pause();
              ledger.encodes++;
              return new Blob([new Uint8Array(bytesFor(message.width, message.height, q))]);
            };
            void runStep(message, message.targetKb, encode, () => cancelled.has(message.id)).then(({ sizes, blob }) => {
              running.set(message.key, running.get(message.key)! - 1);
              answer({ id: message.id, ok: true, sizes, blob, lent: message.lent });
            });
          }
        }
      },
    };
    return worker as unknown as Worker;
  };
}

function makePool(ledger: Ledger, options: Partial<PoolOptions> = {}) {
  let pool: EncoderPool | undefined;
  pool = new EncoderPool(
    { workers: 3, decodes: 2, budgetBytes: 1 << 30, searchWindow: 3, ...options },
    fakeWorkerFactory(ledger, () => pool),
  );
  return pool;
}

function sequentialSource(w: number, h: number): DecodedSource {
  return {
    width: w,
    height: h,
    encodeStep: stepByRungs(async (_f, q, cw, ch) => new Blob([new Uint8Array(bytesFor(cw, ch, q))])),
    release: () => undefined,
  };
}

const pixelsOf = (text: string) => text.split("x").map(Number).reduce((a, b) => a * b);
const sizes = ["800x600", "4000x3000", "3000x2000", "5000x3000", "1200x1200", "2600x3800"];
// Waits until the fake workers have answered everything they were asked, the pool's reaction to the
// last answer included, however slowly the machine runs the test.
async function settle(ledger: Ledger) {
  do await new Promise((r) => setTimeout(r, 5));
  while (ledger.inFlight > 0);
}

async function searchAll(pool: EncoderPool, texts: string[]) {
  return Promise.all(
    texts.map(async (text) => {
      const source = await pool.decode(new Blob([text]), { pixels: pixelsOf(text) });
      try {
        return await compressToTarget(source, "jpg", 300, undefined, pool.searchWindow);
      } finally {
        source.release();
      }
    }),
  );
}

describe("EncoderPool", () => {
  it("gives every item the result of the sequential search", async () => {
    const ledger = newLedger();
    const pool = makePool(ledger);
    const results = await searchAll(pool, sizes);
    for (const [i, text] of sizes.entries()) {
      const [w, h] = text.split("x").map(Number);
      const expected = await compressToTarget(sequentialSource(w, h), "jpg", 300, undefined);
      expect([results[i].width, results[i].height, results[i].blob.size]).toEqual([expected.width, expected.height, expected.blob.size]);
    }
    // Steps still in flight for items already decided bring their lent copies back when they end.
    await settle(ledger);
    expect(ledger.held).toBe(0);
    expect(pool.usedBytes).toBe(0);
    // The step a search needs and at most two further down it.
    expect(ledger.peakStepsPerImage).toBeLessThanOrEqual(3);
  });

  it("runs no speculation while needed steps or decodes wait: at scale it wastes almost nothing", async () => {
    const ledger = newLedger();
    const many = Array.from({ length: 90 }, (_, i) => `${4000 + (i % 7) * 10}x${2800 + (i % 5) * 10}`);
    const results = await searchAll(makePool(ledger, { workers: 4 }), many);
    let needed = 0;
    for (const [i, text] of many.entries()) {
      const [w, h] = text.split("x").map(Number);
      let calls = 0;
      const counting = stepByRungs(async (_f, q, cw, ch) => (calls++, new Blob([new Uint8Array(bytesFor(cw, ch, q))])));
      const expected = await compressToTarget({ ...sequentialSource(w, h), encodeStep: counting }, "jpg", 300, undefined);
      expect([results[i].width, results[i].blob.size]).toEqual([expected.width, expected.blob.size]);
      needed += calls;
    }
    await settle(ledger);
    expect(needed).toBeGreaterThanOrEqual(90 * 6);
    expect(ledger.encodes - needed).toBeLessThanOrEqual(needed * 0.05);
  }, 30_000);

  it("queues every decode before it starts one, largest first, two at a time", async () => {
    const ledger = newLedger();
    await searchAll(makePool(ledger, { workers: 4 }), sizes);
    expect(ledger.decodeOrder).toEqual([...sizes].sort((a, b) => pixelsOf(b) - pixelsOf(a)));
    expect(ledger.peakDecodesAtOnce).toBe(2);
  });

  it.each([
    ["tight", 5000 * 3000 * (HELD_BYTES_PER_PIXEL + STEP_BYTES_PER_PIXEL)],
    ["roomy", 4000 * 3000 * 60],
  ])("admits work within a %s budget, beyond the first image", async (_name, budgetBytes) => {
    const ledger = newLedger();
    const pool = makePool(ledger, { workers: 4, budgetBytes });
    await searchAll(pool, sizes);
    expect(ledger.peakUsed).toBeLessThanOrEqual(budgetBytes);
    await settle(ledger);
    expect(pool.usedBytes).toBe(0);
  });

  it("counts a held image, a step in flight and a copy at their costs, and frees each when it ends", async () => {
    const ledger = newLedger();
    const pool = makePool(ledger, { workers: 2, searchWindow: 2 });
    const source = await pool.decode(new Blob(["100x50"]), { pixels: 5000 });
    const held = 5000 * HELD_BYTES_PER_PIXEL;
    expect(pool.usedBytes).toBe(held);
    // Two steps at once: the holder runs the first, the other worker the second on a copy.
    const first = source.encodeStep("jpg", { width: 40, height: 20, qualities: [0.92] }, null);
    const second = source.encodeStep("jpg", { width: 30, height: 10, qualities: [0.92] }, null);
    await new Promise((r) => setTimeout(r, 0));
    const copy = 5000 * COPY_BYTES_PER_PIXEL;
    expect([held + 800 * STEP_BYTES_PER_PIXEL, held + 800 * STEP_BYTES_PER_PIXEL + copy]).toContain(pool.usedBytes);
    await Promise.all([first, second]);
    await settle(ledger);
    // Whether the copy came in time for the second step or the holder ran both, the copy is held
    // until the item goes, and a worker that drew it keeps what it made for that drawing.
    expect([held + copy, held + copy + 5000 * DRAWN_BYTES_PER_PIXEL]).toContain(pool.usedBytes);
    source.release();
    await settle(ledger);
    expect(pool.usedBytes).toBe(0);
  });

  it("gives the list's thumbnails their share of the allowance, and admits the run's work in the rest", async () => {
    const ledger = newLedger();
    const allowance = 5000 * 3000 * 60;
    const pool = makePool(ledger, { workers: 4, budgetBytes: allowance });
    pool.reserveBeside(allowance / 4);
    expect(pool.budgetBytes).toBe(allowance - allowance / 4);
    await searchAll(pool, sizes);
    expect(ledger.peakUsed).toBeLessThanOrEqual(allowance - allowance / 4);
    pool.reserveBeside(allowance);
    expect(pool.budgetBytes).toBe(allowance / 2);
  });

  it("fails the item that does not decode, and drops decodes of an aborted run", async () => {
    const ledger = newLedger();
    const pool = makePool(ledger, { workers: 2 });
    await expect(pool.decode(new Blob(["broken"]))).rejects.toThrow("bad image");
    const abort = new AbortController();
    const first = await pool.decode(new Blob(["100x100"]), { signal: abort.signal });
    const queued = pool.decode(new Blob(["200x200"]), { signal: abort.signal });
    abort.abort();
    await expect(queued).rejects.toBe("cancelled");
    first.release();
    const after = await pool.decode(new Blob(["10x10"]));
    expect((await after.encodeStep("jpg", { width: 10, height: 10, qualities: [0.92] }, null)).blob).not.toBeNull();
    after.release();
    expect(ledger.held).toBe(0);
  });

  it("stops every search of an aborted run: nothing queued starts, running steps are told to stop", async () => {
    const ledger = newLedger();
    const pool = makePool(ledger);
    const abort = new AbortController();
    const source = await pool.decode(new Blob(["5000x4000"]), { signal: abort.signal });
    const search = compressToTarget(source, "jpg", 1, undefined, pool.searchWindow);
    while (ledger.steps === 0) await new Promise((r) => setTimeout(r, 1));
    abort.abort();
    await expect(search).rejects.toBe("cancelled");
    const stepsAtAbort = ledger.steps;
    expect(ledger.cancels).toBeGreaterThan(0);
    await settle(ledger);
    expect(ledger.steps).toBe(stepsAtAbort);
    expect(ledger.held).toBe(0);
    expect(pool.usedBytes).toBe(0);
  });

  it("decodes on the page what the worker refuses, and fails only when the page cannot either", async () => {
    const ledger = newLedger();
    const decodeOnPage = async (blob: Blob) => {
      const m = /^svg (\d+)x(\d+)$/.exec(await blob.text());
      if (!m) throw new Event("error");
      return { w: Number(m[1]), h: Number(m[2]), close: () => undefined } as unknown as ImageBitmap;
    };
    const pool = makePool(ledger, { decodeOnPage });
    const svg = await pool.decode(new Blob(["svg 64x32"]));
    expect([svg.width, svg.height]).toEqual([64, 32]);
    expect((await compressToTarget(svg, "jpg", 300, undefined, 3)).width).toBe(64);
    svg.release();
    await expect(pool.decode(new Blob(["neither"]))).rejects.toThrow("bad image");
  });

  it("fails what waits when a worker does not load, instead of waiting for ever", async () => {
    const dead = () => {
      const worker = {
        onmessage: null,
        onerror: null as ((e: ErrorEvent) => void) | null,
        postMessage: () => setTimeout(() => worker.onerror?.({ message: "script failed to load" } as ErrorEvent), 1),
        terminate: () => undefined,
      };
      return worker as unknown as Worker;
    };
    const pool = new EncoderPool({ workers: 2, decodes: 2, budgetBytes: 1 << 30, searchWindow: 3 }, dead);
    const first = pool.decode(new Blob(["10x10"]));
    const second = pool.decode(new Blob(["20x20"]));
    await expect(first).rejects.toThrow("script failed to load");
    await expect(second).rejects.toThrow("script failed to load");
    await expect(pool.decode(new Blob(["5x5"]))).rejects.toThrow("script failed to load");
  });
});
