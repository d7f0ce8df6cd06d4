import { describe, expect, it } from "vitest";
import {
  compressToTarget,
  fitWithinLimit,
  fitsTarget,
  outputFormatFor,
  qualityForLevel,
  resolveResize,
  scaleFactors,
  searchCandidates,
  sizeKbOf,
  stepByRungs,
  type DecodedSource,
  type EncodeFormat,
} from "./search";

interface Call {
  format: EncodeFormat;
  quality: number;
  width: number;
  height: number;
}

// A decoded image whose encodes have the byte counts a test chooses, logging every call.
function fakeSource(width: number, height: number, bytesFor: (c: Call, index: number) => number | null) {
  const calls: Call[] = [];
  let released = 0;
  const source: DecodedSource = {
    width,
    height,
    encodeStep: stepByRungs(async (format, quality, w, h) => {
      const call = { format, quality, width: w, height: h };
      calls.push(call);
      const bytes = bytesFor(call, calls.length - 1);
      const type = format === "png" ? "image/png" : "image/jpeg";
      return bytes === null ? null : new Blob([new Uint8Array(bytes)], { type });
    }),
    release: () => void released++,
  };
  return { source, calls, released: () => released };
}

describe("scale steps and candidates", () => {
  it("runs eight steps with the factor kept as a drifting double", () => {
    expect(scaleFactors()).toEqual([
      1, 0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001, 0.40000000000000013,
      0.30000000000000016,
    ]);
  });

  it("tries every quality of a size before the next smaller size", () => {
    const list = searchCandidates({ width: 1000, height: 500 }, "jpg");
    expect(list).toHaveLength(48);
    expect(list.slice(0, 7)).toEqual([
      { width: 1000, height: 500, quality: 0.92 },
      { width: 1000, height: 500, quality: 0.85 },
      { width: 1000, height: 500, quality: 0.75 },
      { width: 1000, height: 500, quality: 0.65 },
      { width: 1000, height: 500, quality: 0.55 },
      { width: 1000, height: 500, quality: 0.45 },
      { width: 900, height: 450, quality: 0.92 },
    ]);
    expect(list.at(-1)).toEqual({ width: 300, height: 150, quality: 0.45 });
  });

  it("never gives a side of 0: a 3 x 3 base at the last step is 1 x 1", () => {
    expect(searchCandidates({ width: 3, height: 3 }, "jpg").at(-1)).toMatchObject({ width: 1, height: 1 });
  });
});

describe("compressToTarget", () => {
  it("encodes 48 candidates in order, then falls back at the base size with 0.6", async () => {
    const { source, calls } = fakeSource(1000, 500, () => 400 * 1024);
    const result = await compressToTarget(source, "jpg", 300, undefined);
    expect(calls).toHaveLength(49);
    expect(calls.slice(0, 48).map(({ width, height, quality }) => ({ width, height, quality }))).toEqual(
      searchCandidates({ width: 1000, height: 500 }, "jpg"),
    );
    expect(calls[48]).toEqual({ format: "jpg", quality: 0.6, width: 1000, height: 500 });
    expect(result.width).toBe(1000);
    expect(result.blob.size).toBe(400 * 1024);
  });

  it("accepts exactly 1024 * targetKb bytes and no byte more", async () => {
    expect(fitsTarget(307200, 300)).toBe(true);
    expect(fitsTarget(307201, 300)).toBe(false);
    const sizes = [307201, 307200];
    const { source, calls } = fakeSource(800, 600, (_c, i) => sizes[i] ?? 1);
    const result = await compressToTarget(source, "jpg", 300, undefined);
    expect(calls.map((c) => c.quality)).toEqual([0.92, 0.85]);
    expect(result).toMatchObject({ width: 800, height: 600 });
    expect(result.blob.size).toBe(307200);
  });

  it("reaches the eighth step and accepts its first rung", async () => {
    const { source, calls } = fakeSource(1000, 1000, (c) => (c.width === 300 ? 100 : 10 ** 6));
    const result = await compressToTarget(source, "jpg", 300, undefined);
    expect(calls).toHaveLength(43);
    expect(result).toMatchObject({ width: 300, height: 300 });
  });

  it("decides a PNG step by its one encode: at most 8 + 1", async () => {
    const { source, calls } = fakeSource(500, 400, () => 10 ** 6);
    const result = await compressToTarget(source, "png", 300, undefined);
    expect(calls.map((c) => c.width)).toEqual([500, 450, 400, 350, 300, 250, 200, 150, 500]);
    expect(calls.every((c) => c.format === "png")).toBe(true);
    expect(result).toMatchObject({ width: 500, height: 400 });
  });

  it("stops at a full-size first-rung fit even when it is larger than the source", async () => {
    const { source, calls } = fakeSource(640, 480, () => 80 * 1024);
    expect(await compressToTarget(source, "jpg", 300, undefined)).toMatchObject({ width: 640, height: 480 });
    expect(calls).toHaveLength(1);
  });

  it("with several steps in flight still takes the first fit in order", async () => {
    // Candidate 8 (900 x 900 at 0.75) fits, and so do the first rungs of later steps, which finish sooner.
    const fits = (c: Call) => c.width < 900 || (c.width === 900 && c.quality <= 0.75);
    const { source, calls } = fakeSource(1000, 1000, (c) => (fits(c) ? 1000 : 10 ** 6));
    const result = await compressToTarget(source, "jpg", 300, undefined, 6);
    expect(result).toMatchObject({ width: 900, height: 900 });
    expect(result.blob.size).toBe(1000);
    expect(calls.length).toBeLessThanOrEqual(8 + 6);
  });

  it("fails when an encode yields no data", async () => {
    const { source } = fakeSource(10, 10, () => null);
    await expect(compressToTarget(source, "jpg", 300, undefined)).rejects.toThrow();
  });
});

describe("size limit and smart base", () => {
  const limit = { limitSize: true, maxWidth: "1920", maxHeight: "1080" };
  it.each([
    [1000, 800, 1000, 800],
    [4000, 3000, 1440, 1080],
    [2000, 1066, 1920, 1023],
  ])("fits %i x %i into 1920 x 1080 as %i x %i", (w, h, ew, eh) => {
    expect(fitWithinLimit(w, h, limit)).toEqual({ width: ew, height: eh });
  });

  it("leaves sizes alone when the limit is off, and counts a 0 as 1", () => {
    expect(fitWithinLimit(4000, 3000, { ...limit, limitSize: false })).toEqual({ width: 4000, height: 3000 });
    expect(fitWithinLimit(4000, 3000, { ...limit, maxWidth: "0" })).toEqual({ width: 1, height: 1 });
  });

  it("starts the smart search one pixel smaller where the box rounds again", () => {
    const fitted = fitWithinLimit(2000, 1066, limit);
    expect(resolveResize(2000, 1066, { ...fitted, keepAspect: true })).toEqual({ width: 1919, height: 1023 });
    expect(resolveResize(2000, 1066)).toEqual({ width: 2000, height: 1066 });
  });
});

describe("small rules", () => {
  it("rounds kilobytes half up", () => {
    expect([511, 512, 1535, 1536].map(sizeKbOf)).toEqual([0, 1, 1, 2]);
  });

  it("maps levels to the encoder's qualities", () => {
    expect(["best", "high", "medium", "low", "other"].map(qualityForLevel)).toEqual([0.92, 0.85, 0.75, 0.6, 0.6]);
  });

  it.each([
    ["photo.PNG", "png"],
    ["anim.gif", "jpg"],
    ["clip.webp", "jpg"],
    ["noextension", "jpg"],
  ])("chooses %s -> %s for the source's format", (name, format) => {
    expect(outputFormatFor({ name })).toBe(format);
  });
});
