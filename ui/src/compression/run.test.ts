import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ImageItem } from "../types";
import { fakeObjectUrls, type UrlLedger } from "../../tests/fakes/intake";
import type { CompressionSettings, ImageCodec } from "./item";
import { compressImageItem } from "./item";
import { compressAll, mergeCompressed } from "./run";
import { stepByRungs, type DecodedSource } from "./search";

// Files read "WxH"; "bad" does not decode. Every encode gives `bytes` bytes.
function fakeCodec(bytes = 1000, log: string[] = []): ImageCodec {
  return {
    searchWindow: 1,
    async decode(file: Blob): Promise<DecodedSource> {
      const match = /^(\d+)x(\d+)$/.exec(await file.text());
      if (!match) throw new Error("cannot decode");
      return {
        width: Number(match[1]),
        height: Number(match[2]),
        encodeStep: stepByRungs(async (format, quality, width, height) => {
          log.push(`${format} ${quality} ${width}x${height}`);
          return new Blob([new Uint8Array(bytes)], { type: format === "png" ? "image/png" : "image/jpeg" });
        }),
        release: () => undefined,
      };
    },
  };
}

function item(id: string, name: string, content: string, out?: string): ImageItem {
  const base: ImageItem = { id, file: new File([content], name), orig: { url: `orig-${id}`, sizeKb: 1, w: 1, h: 1 } };
  return out ? { ...base, outBlob: new Blob(["x"]), out: { url: out, sizeKb: 0, w: 1, h: 1 } } : base;
}

const smart: CompressionSettings = {
  outputFormat: "jpg",
  smartMode: true,
  targetKb: 300,
  qualityLevel: "high",
  limitSize: false,
  maxWidth: "1920",
  maxHeight: "1080",
};

let urls: UrlLedger;
beforeEach(() => {
  urls = fakeObjectUrls();
});
afterEach(() => vi.restoreAllMocks());

describe("one item", () => {
  it("manual mode encodes once at the fitted size with the level's quality", async () => {
    const log: string[] = [];
    const settings = { ...smart, smartMode: false, qualityLevel: "medium" as const, limitSize: true };
    const done = await compressImageItem(item("a", "a.jpg", "2000x1066"), settings, fakeCodec(1535, log));
    expect(log).toEqual(["jpg 0.75 1920x1023"]);
    expect(done.out).toMatchObject({ w: 1920, h: 1023, sizeKb: 1 });
    expect(done.outBlob?.type).toBe("image/jpeg");
  });

  it("smart mode with the limit starts one pixel smaller", async () => {
    const log: string[] = [];
    const done = await compressImageItem(item("a", "a.jpg", "2000x1066"), { ...smart, limitSize: true }, fakeCodec(1536, log));
    expect(log).toEqual(["jpg 0.92 1919x1023"]);
    expect(done.out).toMatchObject({ w: 1919, h: 1023, sizeKb: 2 });
  });

  it.each([
    ["photo.PNG", "png"],
    ["anim.gif", "jpg"],
    ["scan", "jpg"],
  ])("origin encodes %s as %s", async (name, format) => {
    const log: string[] = [];
    await compressImageItem(item("a", name, "10x10"), { ...smart, outputFormat: "origin" }, fakeCodec(10, log));
    expect(log[0].split(" ")[0]).toBe(format);
  });
});

describe("a run", () => {
  it("fails whole at the first failure and releases what it made", async () => {
    const items = [item("a", "a.jpg", "10x10"), item("b", "b.jpg", "bad"), item("c", "c.jpg", "10x10")];
    await expect(compressAll(items, smart, fakeCodec())).rejects.toThrow("cannot decode");
    await new Promise((r) => setTimeout(r, 0));
    expect(urls.live()).toEqual([]);
  });

  it("writes results back by id into the list as it is at the end", async () => {
    const before = [item("a", "a.jpg", "10x10", "old-a"), item("b", "b.jpg", "20x20"), item("c", "c.jpg", "30x30")];
    const results = await compressAll(before, smart, fakeCodec());
    // Meanwhile b was removed and d was added.
    const now = [before[0], before[2], item("d", "d.jpg", "5x5")];
    const { list, released } = mergeCompressed(now, results);
    expect(list.map((i) => [i.id, i.out?.w ?? null])).toEqual([
      ["a", 10],
      ["c", 30],
      ["d", null],
    ]);
    expect(released).toEqual(["old-a", results[1].out!.url]);
    expect(list[0].orig).toBe(before[0].orig);
  });
});
