import { describe, expect, it } from "vitest";
import { EncoderPool } from "./pool";
import type { FromWorker, ToWorker } from "./protocol";
import { compressToTarget, type DecodedSource } from "../compression/search";

// Byte count of an encode, a pure function of what was asked, as a real encoder's would be.
const bytesFor = (w: number, h: number, q: number) => Math.round(w * h * q * 0.05);

interface Ledger {
  held: number;
  peakHeld: number;
  encodes: number;
}

// A fixed pseudo-random sequence keeps the interleaving the same on every run.
let seed = 7;
const nextDelay = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) % 5);

// A worker that decodes "WxH" texts and answers after a random delay, so answers come out of order.
function fakeWorkerFactory(ledger: Ledger) {
  return () => {
    const bitmaps = new Map<number, { w: number; h: number }>();
    const worker = {
      onmessage: null as ((e: MessageEvent<FromWorker>) => void) | null,
      onerror: null,
      postMessage(message: ToWorker) {
        const answer = (data: FromWorker) =>
          setTimeout(() => worker.onmessage?.({ data } as MessageEvent<FromWorker>), nextDelay());
        if (message.type === "release") {
          if (bitmaps.delete(message.key)) ledger.held--;
        } else if (message.type === "decode") {
          void message.blob.text().then((text) => {
            const m = /^(\d+)x(\d+)$/.exec(text);
            if (!m) return answer({ id: message.id, ok: false, error: "bad image" });
            const size = { w: Number(m[1]), h: Number(m[2]) };
            bitmaps.set(message.key, size);
            const copies = Math.min(message.copies, Math.floor(message.budget / (size.w * size.h * 4)) - 1);
            ledger.held += 1 + Math.max(0, copies);
            ledger.peakHeld = Math.max(ledger.peakHeld, ledger.held);
            const list = Array.from({ length: Math.max(0, copies) }, () => ({
              ...size,
              close() {
                ledger.held--;
              },
            }));
            answer({ id: message.id, ok: true, width: size.w, height: size.h, copies: list as unknown as ImageBitmap[] });
          });
        } else {
          if (!message.lent && !bitmaps.has(message.key)) return answer({ id: message.id, ok: false, error: "not held" });
          ledger.encodes++;
          const blob = new Blob([new Uint8Array(bytesFor(message.width, message.height, message.quality))]);
          answer({ id: message.id, ok: true, blob, lent: message.lent });
        }
      },
    };
    return worker as unknown as Worker;
  };
}

function sequentialSource(w: number, h: number): DecodedSource {
  return {
    width: w,
    height: h,
    encode: async (_f, q, cw, ch) => new Blob([new Uint8Array(bytesFor(cw, ch, q))]),
    release: () => undefined,
  };
}

const sizes = ["4000x3000", "3000x2000", "800x600", "5000x3000", "1200x1200", "2600x3800"];

describe("EncoderPool", () => {
  it("gives every item the result of the sequential search, holding few images at once", async () => {
    const ledger: Ledger = { held: 0, peakHeld: 0, encodes: 0 };
    const pool = new EncoderPool({ workers: 3, maxHeld: 2, heldBytes: 4000 * 3000 * 4 * 3, searchWindow: 6 }, fakeWorkerFactory(ledger));
    const results = await Promise.all(
      sizes.map(async (text) => {
        const source = await pool.decode(new Blob([text]));
        try {
          return await compressToTarget(source, "jpg", 300, undefined, pool.searchWindow);
        } finally {
          source.release();
        }
      }),
    );
    for (const [i, text] of sizes.entries()) {
      const [w, h] = text.split("x").map(Number);
      const expected = await compressToTarget(sequentialSource(w, h), "jpg", 300, undefined);
      expect([results[i].width, results[i].height, results[i].blob.size]).toEqual([expected.width, expected.height, expected.blob.size]);
    }
    // Encodes still in flight for items already decided bring their lent copies back when they end.
    await new Promise((r) => setTimeout(r, 20));
    expect(ledger.held).toBe(0);
    expect(ledger.peakHeld).toBeLessThanOrEqual(2 * 3);
  });

  it("fails the item that does not decode, and drops decodes of an aborted run", async () => {
    const ledger: Ledger = { held: 0, peakHeld: 0, encodes: 0 };
    const pool = new EncoderPool({ workers: 2, maxHeld: 1, heldBytes: 1 << 30, searchWindow: 6 }, fakeWorkerFactory(ledger));
    await expect(pool.decode(new Blob(["broken"]))).rejects.toThrow("bad image");
    const abort = new AbortController();
    const first = await pool.decode(new Blob(["100x100"]), abort.signal);
    const queued = pool.decode(new Blob(["200x200"]), abort.signal);
    abort.abort();
    await expect(queued).rejects.toBe("cancelled");
    first.release();
    const after = await pool.decode(new Blob(["10x10"]));
    expect(await after.encode("jpg", 0.92, 10, 10)).not.toBeNull();
    after.release();
    expect(ledger.held).toBe(0);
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
    const pool = new EncoderPool({ workers: 2, maxHeld: 1, heldBytes: 1 << 30, searchWindow: 6 }, dead);
    const first = pool.decode(new Blob(["10x10"]));
    const second = pool.decode(new Blob(["20x20"]));
    await expect(first).rejects.toThrow("script failed to load");
    await expect(second).rejects.toThrow("script failed to load");
    await expect(pool.decode(new Blob(["5x5"]))).rejects.toThrow("script failed to load");
  });
});
