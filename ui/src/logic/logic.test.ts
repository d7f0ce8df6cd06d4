import { describe, expect, it, vi, afterEach } from "vitest";
import { digitsOr, targetKbFromText } from "./inputRules";
import { isImageType, makeItemId, mimeFromPath, noticeTitle, previewSideFor, previewTitle } from "./names";
import { kbOf, sizeLine } from "./sizes";
import { draggedListWidth, listWidthUpperBound, rowWidthOf } from "./splitter";

describe("input rules: typed text to stored value", () => {
  it.each([
    ["target", "", 10],
    ["target", "5", 10],
    ["target", "-40", 10],
    ["target", "+25", 25],
    ["target", "300", 300],
    ["target", "50000", 50000],
    ["target", "12abc", 12],
    ["target", "abc", 10],
    ["target", "1e3", 10],
    ["width", "", "1920"],
    ["width", "0", "0"],
    ["width", "1a2-3", "123"],
    ["width", "99999", "99999"],
    ["width", "abc", "1920"],
    ["height", "", "1080"],
    ["height", "7", "7"],
    ["height", " 720 ", "720"],
  ] as const)("%s field, typed %j, stores %j", (field, typed, stored) => {
    const value =
      field === "target" ? targetKbFromText(typed) : digitsOr(typed, field === "width" ? "1920" : "1080");
    expect(value).toBe(stored);
  });
});

describe("sizes", () => {
  it.each([
    [0, 0],
    [511, 0],
    [512, 1],
    [1535, 1],
    [1536, 2],
    [307200, 300],
  ])("%i bytes are %i KB", (bytes, kb) => expect(kbOf(bytes)).toBe(kb));

  it("writes the size line as width×height • KB", () => {
    expect(sizeLine({ w: 640, h: 480, sizeKb: 12 })).toBe("640×480 • 12 KB");
  });
});

describe("splitter bound", () => {
  it("lets a 1200 px row hold the list between 300 and 650", () => {
    expect(listWidthUpperBound(1200)).toBe(650);
    expect(draggedListWidth(440, 10_000, 1200)).toBe(650);
    expect(draggedListWidth(440, -10_000, 1200)).toBe(300);
    expect(draggedListWidth(440, 25, 1200)).toBe(465);
  });

  it("never lets the bound fall under 300 in a narrow row", () => {
    expect(listWidthUpperBound(500)).toBe(300);
    expect(draggedListWidth(440, 100, 500)).toBe(300);
  });

  it("measures the row, or the window less 32 when there is no row", () => {
    const row = document.createElement("div");
    Object.defineProperty(row, "clientWidth", { value: 1180 });
    expect(rowWidthOf(row)).toBe(1180);
    expect(rowWidthOf(null)).toBe(window.innerWidth - 32);
  });
});

describe("names", () => {
  afterEach(() => vi.restoreAllMocks());

  it("builds an id from name, size, time and a random fraction", () => {
    const file = new File(["12345"], "a-b.png", { type: "image/png" });
    expect(makeItemId(file, 1700000000000, 0.25)).toBe("a-b.png-5-1700000000000-0.25");
    expect(makeItemId(file)).not.toBe(makeItemId(file));
  });

  it.each([
    ["/x/Photo.JPG", "image/jpeg"],
    ["/x/a.jpeg", "image/jpeg"],
    ["/x/b.WebP", "image/webp"],
    ["/x/c.png", "image/jpeg"],
    ["/x/notes.txt", "image/jpeg"],
    ["/x/folder", "image/jpeg"],
  ])("labels %s as %s", (path, type) => expect(mimeFromPath(path)).toBe(type));

  it("takes only image media types", () => {
    expect(["image/png", "image/svg+xml", "text/plain", "", "application/x-image"].map(isImageType)).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });

  it("titles the preview and the notices", () => {
    expect(previewTitle("a.jpg", false)).toBe("a.jpg (原始)");
    expect(previewTitle("a.jpg", true)).toBe("a.jpg (压缩后)");
    expect([noticeTitle("error"), noticeTitle("warning"), noticeTitle("info")]).toEqual(["导出失败", "提示", "导出成功"]);
  });

  it("opens the output side only for an item that has one", () => {
    expect(previewSideFor({}, "out")).toBe("orig");
    expect(previewSideFor({ out: {} }, "out")).toBe("out");
    expect(previewSideFor({ out: {} }, "orig")).toBe("orig");
  });
});
