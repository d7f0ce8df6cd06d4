import { describe, expect, it, vi } from "vitest";
import type { ConflictAnswer, ImageItem, Notice } from "../types";
import { fakeDisk, type FakeDisk } from "../../tests/fakes/exportServices";
import { exportResults, pickOutputFolder, type ExportRequest } from "./flow";
import { writeOutputFile } from "./folder";
import { outputNameFor, uniqueExportName } from "./names";

describe("outputNameFor", () => {
  it.each([
    ["IMG_0001.JPG", "jpg", "_Orvandel", "IMG_0001_Orvandel.jpg"],
    ["IMG_0001.JPG", "origin", "_Orvandel", "IMG_0001_Orvandel.JPG"],
    ["archive.tar.png", "png", "_Orvandel", "archive.tar_Orvandel.png"],
    [".png", "png", "_Orvandel", "_Orvandel.png"],
    [".png", "origin", "_Orvandel", "_Orvandel.png"],
    ["name.", "jpg", "_Orvandel", "name._Orvandel.jpg"],
    ["name.", "origin", "_Orvandel", "name._Orvandel"],
    ["photo.jpg", "jpg", "", "photo.jpg"],
  ] as const)("%s as %s with %j gives %s", (name, format, suffix, expected) => {
    expect(outputNameFor({ name }, format, suffix)).toBe(expected);
  });

  // The written name's extension names the format of the bytes written (JPEG unless PNG).
  const sources = ["clip.webp", "anim.gif", "scan.BMP", "scan", "IMG_0001.JPG", "photo.jpeg", "shot.png", "SHOT.PNG"];
  it.each([
    ["jpg", ["clip_O.jpg", "anim_O.jpg", "scan_O.jpg", "scan_O.jpg", "IMG_0001_O.jpg", "photo_O.jpg", "shot_O.jpg", "SHOT_O.jpg"]],
    ["png", ["clip_O.png", "anim_O.png", "scan_O.png", "scan_O.png", "IMG_0001_O.png", "photo_O.png", "shot_O.png", "SHOT_O.png"]],
    ["origin", ["clip_O.jpg", "anim_O.jpg", "scan_O.jpg", "scan_O", "IMG_0001_O.JPG", "photo_O.jpeg", "shot_O.png", "SHOT_O.PNG"]],
  ] as const)("sources as %s are named for what is written", (format, expected) => {
    expect(sources.map((name) => outputNameFor({ name }, format, "_O"))).toEqual(expected);
  });
});

describe("uniqueExportName", () => {
  it.each([
    ["photo_Orvandel.jpg", ["photo_Orvandel.jpg"], "photo_Orvandel(1).jpg"],
    ["photo_Orvandel.jpg", ["photo_Orvandel.jpg", "photo_Orvandel(1).jpg"], "photo_Orvandel(2).jpg"],
    ["scan_Orvandel", ["scan_Orvandel"], "scan_Orvandel(1)"],
    [".png", [".png"], ".png(1)"],
    ["a.b.c", ["a.b.c"], "a.b(1).c"],
    ["shot(1).jpg", ["shot(1).jpg"], "shot(1)(1).jpg"],
    ["free.jpg", [], "free.jpg"],
  ])("%s with %j on disk gives %s", async (name, onDisk, expected) => {
    const disk = fakeDisk();
    for (const f of onDisk) disk.files.set(`/out/${f}`, new Uint8Array());
    const taken = new Set<string>();
    expect(await uniqueExportName(name, "/out", taken, disk)).toBe(expected);
    expect(taken.has(expected)).toBe(true);
  });

  it("passes over names taken in this export without asking the disk", async () => {
    const disk = fakeDisk();
    const taken = new Set(["p.jpg", "p(1).jpg"]);
    expect(await uniqueExportName("p.jpg", "/out", taken, disk)).toBe("p(2).jpg");
    expect(disk.log).toEqual(["exists /out/p(2).jpg"]);
  });

  it("gives up after 99,999 numbered candidates", async () => {
    const disk = fakeDisk();
    disk.fs.exists = async () => true;
    await expect(uniqueExportName("x.jpg", "/out", new Set(), disk)).rejects.toThrow("无法为文件 x.jpg 生成可用名称");
    let queries = 0;
    disk.fs.exists = async (path) => (queries++, !path.endsWith("(99999).jpg"));
    expect(await uniqueExportName("x.jpg", "/out", new Set(), disk)).toBe("x(99999).jpg");
    expect(queries).toBe(100_000);
  });
});

it("writeOutputFile creates a folder that vanished after the check", async () => {
  const disk = fakeDisk();
  expect(await writeOutputFile("a.jpg", new Uint8Array([1]), "/gone/deep", disk)).toBe("/gone/deep/a.jpg");
  expect(disk.log).toEqual(["exists /gone/deep", "createFolder /gone/deep", "writeFile /gone/deep/a.jpg"]);
  expect(await writeOutputFile("b.jpg", new Uint8Array([2]), "", disk)).toBe("/home/u/Orvandel/b.jpg");
});

function output(name: string, bytes: number[]): ImageItem {
  return {
    id: name + Math.random(),
    file: new File(["src"], name),
    orig: { url: "u", sizeKb: 1, w: 1, h: 1 },
    outBlob: new Blob([new Uint8Array(bytes)]),
    out: { url: "o", sizeKb: 1, w: 1, h: 1 },
  };
}

function harness(disk: FakeDisk, answer: ConflictAnswer = "overwrite", request: Partial<ExportRequest> = {}) {
  const notices: Notice[] = [];
  const asked: string[][] = [];
  const exporting: boolean[] = [];
  let lastSaved = "";
  const run = () =>
    exportResults(
      { images: [], nameSuffix: "_Orvandel", outputFormat: "jpg", outputFolder: "", compressing: false, exporting: false, ...request },
      {
        setExporting: (v) => void exporting.push(v),
        setNotice: (n) => void notices.push(n),
        setLastSavedPath: (p) => void (lastSaved = p),
        askConflict: async (names) => (asked.push(names), answer),
        services: async () => disk,
      },
    );
  return { run, notices, asked, exporting, lastSaved: () => lastSaved };
}

const written = (disk: FakeDisk) => [...disk.files].map(([p, d]) => `${p}=${[...d].join(",")}`).sort();

describe("exportResults", () => {
  it("one item: default folder created, three-line notice, last saved path", async () => {
    const disk = fakeDisk();
    const h = harness(disk, "overwrite", { images: [output("IMG_0001.JPG", [7])] });
    await h.run();
    expect(written(disk)).toEqual(["/home/u/Orvandel/IMG_0001_Orvandel.jpg=7"]);
    expect(h.notices).toEqual([
      { kind: "info", message: "导出成功：已保存 1 张图片。\n保存文件夹：/home/u/Orvandel\n文件名：IMG_0001_Orvandel.jpg" },
    ]);
    expect(h.lastSaved()).toBe("/home/u/Orvandel/IMG_0001_Orvandel.jpg");
    expect(h.asked).toEqual([]);
    expect(h.exporting).toEqual([true, false]);
  });

  it("three items: count and folder line only, writes in list order", async () => {
    const disk = fakeDisk();
    const images = [output("a.jpg", [1]), { ...output("skip.jpg", [0]), outBlob: undefined }, output("b.png", [2]), output("c.jpg", [3])];
    const h = harness(disk, "overwrite", { images, outputFolder: "/pick" });
    await h.run();
    expect(h.notices[0]).toEqual({ kind: "info", message: "导出成功：已保存 3 张图片。\n保存文件夹：/pick" });
    expect(disk.log.filter((l) => l.startsWith("writeFile"))).toEqual([
      "writeFile /pick/a_Orvandel.jpg",
      "writeFile /pick/b_Orvandel.jpg",
      "writeFile /pick/c_Orvandel.jpg",
    ]);
  });

  it.each([
    ["cancel", ["/out/b_Orvandel.jpg=9"], { kind: "warning", message: "已取消导出。" }],
    ["rename", ["/out/a_Orvandel.jpg=1", "/out/b_Orvandel(1).jpg=2", "/out/b_Orvandel.jpg=9", "/out/c_Orvandel.jpg=3"], null],
    ["overwrite", ["/out/a_Orvandel.jpg=1", "/out/b_Orvandel.jpg=2", "/out/c_Orvandel.jpg=3"], null],
  ] as const)("answer %s to one existing name among three", async (answer, files, notice) => {
    const disk = fakeDisk();
    disk.folders.add("/out");
    disk.files.set("/out/b_Orvandel.jpg", new Uint8Array([9, 9, 9, 9]).subarray(0, 1));
    const h = harness(disk, answer, { images: [output("a.jpg", [1]), output("b.jpg", [2]), output("c.jpg", [3])], outputFolder: "/out" });
    await h.run();
    expect(h.asked).toEqual([["b_Orvandel.jpg"]]);
    expect(written(disk)).toEqual(files);
    if (notice) expect(h.notices).toEqual([notice]);
    else expect(h.notices[0].kind).toBe("info");
    expect(h.exporting).toEqual([true, false]);
  });

  it("checks and numbers the name written for a source the page cannot write", async () => {
    const disk = fakeDisk();
    disk.folders.add("/out");
    disk.files.set("/out/a_Orvandel.jpg", new Uint8Array([0]));
    disk.files.set("/out/b_Orvandel.gif", new Uint8Array([0]));
    const images = [output("a.webp", [1]), output("b.gif", [2]), output("a.jpg", [3])];
    const h = harness(disk, "rename", { images, outputFolder: "/out", outputFormat: "origin" });
    await h.run();
    expect(h.asked).toEqual([["a_Orvandel.jpg", "a_Orvandel.jpg"]]);
    expect(written(disk)).toEqual([
      "/out/a_Orvandel(1).jpg=1",
      "/out/a_Orvandel(2).jpg=3",
      "/out/a_Orvandel.jpg=0",
      "/out/b_Orvandel.gif=0",
      "/out/b_Orvandel.jpg=2",
    ]);
  });

  it("a write failing at the second of three keeps the first, skips the third, no name line", async () => {
    const disk = fakeDisk();
    disk.failOn("writeFile", 2, "disk full");
    const h = harness(disk, "overwrite", { images: [output("a.jpg", [1]), output("b.jpg", [2]), output("c.jpg", [3])] });
    await h.run();
    expect(written(disk)).toEqual(["/home/u/Orvandel/a_Orvandel.jpg=1"]);
    expect(h.notices).toEqual([{ kind: "error", message: "导出失败：disk full\n目标文件夹：/home/u/Orvandel" }]);
    expect(h.lastSaved()).toBe("");
  });

  it("refuses while compressing, and with nothing compressed", async () => {
    const busy = harness(fakeDisk(), "overwrite", { images: [output("a.jpg", [1])], compressing: true });
    await busy.run();
    expect(busy.notices).toEqual([{ kind: "warning", message: "正在压缩中，请等待压缩完成后再导出。" }]);
    expect(busy.exporting).toEqual([]);
    const empty = harness(fakeDisk());
    await empty.run();
    expect(empty.notices).toEqual([{ kind: "warning", message: "请先压缩图片后再导出。" }]);
  });

  it("cannot resolve the folder without a home folder", async () => {
    const disk = fakeDisk();
    disk.path.homeDir = () => Promise.reject("no home");
    const h = harness(disk, "overwrite", { images: [output("a.jpg", [1])] });
    await h.run();
    expect(h.notices).toEqual([{ kind: "error", message: "无法解析输出目录，请先设置输出文件夹后重试。" }]);
  });

  it("ends before any write when the existence check fails", async () => {
    const disk = fakeDisk();
    disk.folders.add("/out");
    disk.failOn("exists", 3, "permission denied");
    const h = harness(disk, "overwrite", { images: [output("a.jpg", [1]), output("b.jpg", [2])], outputFolder: "/out" });
    await h.run();
    expect(written(disk)).toEqual([]);
    expect(h.notices).toEqual([{ kind: "error", message: "导出失败：permission denied\n目标文件夹：/out" }]);
  });

  it("ends before any write when renaming finds no free name", async () => {
    const disk = fakeDisk();
    disk.folders.add("/out");
    disk.fs.exists = async () => true;
    disk.fs.writeFile = vi.fn();
    const h = harness(disk, "rename", { images: [output("a.jpg", [1])], outputFolder: "/out" });
    await h.run();
    expect(disk.fs.writeFile).not.toHaveBeenCalled();
    expect(h.notices).toEqual([
      { kind: "error", message: "导出失败：无法为文件 a_Orvandel.jpg 生成可用名称\n目标文件夹：/out\n文件名：a_Orvandel.jpg" },
    ]);
  });

  it.each([
    ["no file in the way", [], "overwrite"],
    ["overwriting the asked-about file", ["p_Orvandel.jpg"], "overwrite"],
    ["renaming", ["p_Orvandel.jpg"], "rename"],
  ] as const)("two items with one name, %s, never write over each other", async (_case, onDisk, answer) => {
    const disk = fakeDisk();
    disk.folders.add("/out");
    for (const f of onDisk) disk.files.set(`/out/${f}`, new Uint8Array([0]));
    const h = harness(disk, answer, { images: [output("p.jpg", [1]), output("p.jpg", [2])], outputFolder: "/out" });
    await h.run();
    const mine = written(disk).filter((f) => !f.endsWith("=0"));
    expect(mine).toHaveLength(2);
    expect(h.notices[0].message).toMatch(/^导出成功：已保存 2 张图片。/);
    if (answer === "overwrite") expect(mine).toEqual(["/out/p_Orvandel(1).jpg=2", "/out/p_Orvandel.jpg=1"]);
  });
});

describe("pickOutputFolder", () => {
  it.each([
    ["a folder", async () => "/chosen", ["/chosen"], []],
    ["cancel", async () => null, [], ["未选择文件夹，或当前权限未开启。"]],
    ["a list", async () => ["/a"], [], ["未选择文件夹，或当前权限未开启。"]],
    ["a failure", () => Promise.reject("busy"), [], ["打开目录失败：busy"]],
  ])("%s", async (_case, open, folders, messages) => {
    const set: string[] = [];
    const shown: string[] = [];
    const dialog = { open: vi.fn(open as () => Promise<string | string[] | null>) };
    await pickOutputFolder((f) => void set.push(f), (t) => void shown.push(t), async () => dialog);
    expect(dialog.open).toHaveBeenCalledWith({ directory: true, multiple: false });
    expect(set).toEqual(folders);
    expect(shown).toEqual(messages);
  });
});
