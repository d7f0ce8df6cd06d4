import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ImageItem } from "../types";
import { addFiles } from "./addFiles";
import { readDroppedPaths } from "./dropPaths";
import { isOutsideRect } from "./dropZone";
import { appendItems, emptyList, removeItem } from "./list";
import { makeImageItem } from "./imageItem";
import { loadImage } from "./loadImage";
import { decodeGates, fakeImageDecoding, fakeObjectUrls, imageFile, type UrlLedger } from "../../tests/fakes/intake";

const shell = vi.hoisted(() => ({
  inShell: true,
  files: new Map<string, Uint8Array | string>(),
  log: [] as string[],
}));

vi.mock("../shell/core", () => ({ inShell: () => shell.inShell, invoke: vi.fn() }));
vi.mock("../shell/fs", () => ({
  readFile: async (path: string) => {
    shell.log.push(`read ${path}`);
    const data = shell.files.get(path);
    if (data === undefined) throw "文件不存在";
    return typeof data === "string" ? new TextEncoder().encode(data) : data;
  },
}));
vi.mock("../shell/path", () => ({
  basename: async (path: string) => path.slice(path.lastIndexOf("/") + 1),
}));

let urls: UrlLedger;

beforeEach(() => {
  urls = fakeObjectUrls();
  fakeImageDecoding();
  shell.inShell = true;
  shell.files.clear();
  shell.log.length = 0;
  decodeGates.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

// A list that applies each append to the list current at that moment, as the view's setter does.
function liveList() {
  let list: ImageItem[] = [];
  return {
    append: (items: ImageItem[]) => {
      list = appendItems(items)(list);
    },
    names: () => list.map((item) => item.file.name),
    items: () => list,
  };
}

function gate(name: string): () => void {
  let open!: () => void;
  decodeGates.set(name, new Promise<void>((resolve) => (open = resolve)));
  return open;
}

describe("decoding", () => {
  it("loadImage releases its temporary URL whether the decode works or not", async () => {
    const img = await loadImage(imageFile("a.png", 30, 20));
    expect([img.naturalWidth, img.naturalHeight]).toEqual([30, 20]);
    await expect(loadImage(new Blob(["junk"]))).rejects.toBeInstanceOf(Event);
    expect(urls.created).toHaveLength(2);
    expect(urls.live()).toEqual([]);
  });

  it("makeImageItem fills id, file and orig, and holds one URL of the file", async () => {
    const file = imageFile("a.png", 640, 480, 2000);
    const item = await makeImageItem(file);
    expect(item.file).toBe(file);
    expect(item.orig).toEqual({ url: urls.live()[0], sizeKb: 2, w: 640, h: 480 });
    expect(item.id).toMatch(/^a\.png-2011-\d+-[0-9.e-]+$/);
    expect(item.outBlob).toBeUndefined();
  });

  it("gives two items of one file different ids", async () => {
    const file = imageFile("a.png", 1, 1);
    const [a, b] = [await makeImageItem(file), await makeImageItem(file)];
    expect(a.id).not.toBe(b.id);
  });
});

describe("addFiles", () => {
  it("skips files that are not images and keeps the selection's order", async () => {
    const list = liveList();
    const text = new File(["hello"], "notes.txt", { type: "text/plain" });
    await addFiles([text, imageFile("b.png", 2, 2), imageFile("a.png", 3, 3)], list.append);
    expect(list.names()).toEqual(["b.png", "a.png"]);
  });

  it("does nothing for a selection without images", async () => {
    const list = liveList();
    const append = vi.fn(list.append);
    await addFiles([new File(["x"], "x.txt", { type: "text/plain" }), new File(["y"], "y")], append);
    expect(append).not.toHaveBeenCalled();
    expect(urls.created).toEqual([]);
  });

  it("adds nothing when one file of the selection is damaged, and leaves no URL behind", async () => {
    const list = liveList();
    list.append([await makeImageItem(imageFile("kept.png", 1, 1))]);
    const damaged = new File(["not an image"], "bad.jpg", { type: "image/jpeg" });
    const releaseLate = gate("late.png");
    const call = addFiles([imageFile("a.png", 4, 4), damaged, imageFile("late.png", 5, 5)], list.append);
    await expect(call).rejects.toBeInstanceOf(Event);
    releaseLate();
    await vi.waitFor(() => expect(urls.created).toHaveLength(1 + 1 + 3 + 2));
    expect(list.names()).toEqual(["kept.png"]);
    expect(urls.live()).toEqual([list.items()[0].orig.url]);
  });

  it("keeps the selection's order when decodes finish out of order", async () => {
    const list = liveList();
    const releaseFirst = gate("first.png");
    const call = addFiles([imageFile("first.png", 1, 1), imageFile("second.png", 1, 1)], list.append);
    await vi.waitFor(() => expect(urls.created.length).toBeGreaterThanOrEqual(3));
    expect(list.names()).toEqual([]);
    releaseFirst();
    await call;
    expect(list.names()).toEqual(["first.png", "second.png"]);
  });

  it("decodes a long selection four files at a time", async () => {
    const list = liveList();
    const names = Array.from({ length: 6 }, (_, i) => `p${i}.png`);
    const opens = names.map(gate);
    const call = addFiles(names.map((name) => imageFile(name, 1, 1)), list.append);
    await vi.waitFor(() => expect(urls.created).toHaveLength(4));
    await new Promise((r) => setTimeout(r, 20));
    expect(urls.created).toHaveLength(4);
    opens.forEach((open) => open());
    await call;
    expect(list.names()).toEqual(names);
  });

  it("never interleaves overlapping intakes: the one that ends first appends first", async () => {
    const list = liveList();
    const releaseSlow = gate("slow-1.png");
    const slow = addFiles([imageFile("slow-1.png", 1, 1), imageFile("slow-2.png", 1, 1)], list.append);
    const fast = addFiles([imageFile("fast-1.png", 1, 1), imageFile("fast-2.png", 1, 1)], list.append);
    await fast;
    expect(list.names()).toEqual(["fast-1.png", "fast-2.png"]);
    releaseSlow();
    await slow;
    expect(list.names()).toEqual(["fast-1.png", "fast-2.png", "slow-1.png", "slow-2.png"]);
  });
});

describe("readDroppedPaths", () => {
  let alerts: string[];
  beforeEach(() => {
    alerts = [];
    vi.stubGlobal("alert", (text: string) => alerts.push(text));
  });

  it("reads the paths one after another and adds them with their base names", async () => {
    shell.files.set("/drop/a photo.png", "img 10x20");
    shell.files.set("/drop/b.jpg", "img 30x40");
    const list = liveList();
    await readDroppedPaths(["/drop/a photo.png", "/drop/b.jpg"], list.append);
    expect(list.names()).toEqual(["a photo.png", "b.jpg"]);
    expect(list.items().map((item) => [item.file.type, item.orig.w, item.orig.h])).toEqual([
      ["image/jpeg", 10, 20],
      ["image/jpeg", 30, 40],
    ]);
    expect(shell.log).toEqual(["read /drop/a photo.png", "read /drop/b.jpg"]);
    expect(alerts).toEqual([]);
  });

  it("adds nothing of a drop whose third file does not decode, and says why", async () => {
    shell.files.set("/d/a.png", "img 1x1");
    shell.files.set("/d/b.webp", "img 1x1");
    shell.files.set("/d/notes.txt", "just text");
    const list = liveList();
    await readDroppedPaths(["/d/a.png", "/d/b.webp", "/d/notes.txt"], list.append);
    expect(list.names()).toEqual([]);
    expect(alerts).toEqual(["读取拖拽文件失败：[object Event]"]);
    expect(urls.live()).toEqual([]);
  });

  it("stops at a path that cannot be read and shows the file service's text", async () => {
    shell.files.set("/d/a.png", "img 1x1");
    shell.files.set("/d/c.png", "img 1x1");
    const list = liveList();
    await readDroppedPaths(["/d/a.png", "/d/gone.png", "/d/c.png"], list.append);
    expect(alerts).toEqual(["读取拖拽文件失败：文件不存在"]);
    expect(shell.log).toEqual(["read /d/a.png", "read /d/gone.png"]);
    expect(list.names()).toEqual([]);
    expect(urls.live()).toEqual([]);
  });

  it("does nothing outside the shell or for an empty drop", async () => {
    const list = liveList();
    const append = vi.fn(list.append);
    await readDroppedPaths([], append);
    shell.inShell = false;
    shell.files.set("/d/a.png", "img 1x1");
    await readDroppedPaths(["/d/a.png"], append);
    expect(append).not.toHaveBeenCalled();
    expect(shell.log).toEqual([]);
  });
});

describe("list changes", () => {
  const item = (id: string, withOut: boolean): ImageItem => ({
    id,
    file: new File([""], `${id}.png`),
    orig: { url: `blob:orig-${id}`, sizeKb: 0, w: 1, h: 1 },
    ...(withOut ? { outBlob: new Blob(), out: { url: `blob:out-${id}`, sizeKb: 0, w: 1, h: 1 } } : {}),
  });

  it("removes one item by id and releases both of its URLs", () => {
    const next = removeItem("b")([item("a", true), item("b", true), item("c", false)]);
    expect(next.map((i) => i.id)).toEqual(["a", "c"]);
    expect(urls.revoked).toEqual(["blob:orig-b", "blob:out-b"]);
  });

  it("leaves the list as it is for an unknown id", () => {
    const list = [item("a", false)];
    expect(removeItem("zzz")(list)).toBe(list);
    expect(urls.revoked).toEqual([]);
  });

  it("clears every item and releases every URL", () => {
    expect(emptyList([item("a", true), item("b", false)])).toEqual([]);
    expect(urls.revoked).toEqual(["blob:orig-a", "blob:out-a", "blob:orig-b"]);
  });
});

describe("drop zone bounds", () => {
  const rect = { left: 10, right: 110, top: 20, bottom: 220 } as DOMRect;
  it.each([
    [60, 100, false],
    [10, 20, false],
    [110, 220, false],
    [9, 100, true],
    [111, 100, true],
    [60, 19, true],
    [60, 221, true],
  ])("(%i, %i) outside: %s", (x, y, outside) => expect(isOutsideRect(x, y, rect)).toBe(outside));
});
