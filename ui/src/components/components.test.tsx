import { afterEach, describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ImageItem, Notice } from "../types";
import { DialogFrame } from "./DialogFrame";
import { NoticeDialog } from "./NoticeDialog";
import { PreviewDialog } from "./PreviewDialog";
import { FileRow } from "./FileRow";
import { Footer } from "./Footer";
import { Header } from "./Header";

// Tell React the tests wrap their updates in act(), as the testing library does.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const button = (text: string) => screen.getByText(text).closest("button") as HTMLButtonElement;

describe("notice dialog", () => {
  it.each([
    ["error", "导出失败"],
    ["warning", "提示"],
    ["info", "导出成功"],
  ] as const)("kind %s is titled %s", (kind, title) => {
    render(<NoticeDialog notice={{ kind, message: "x" }} onClose={() => undefined} />);
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe(title);
  });

  it("keeps the message's line breaks and closes by its button", () => {
    const onClose = vi.fn();
    const notice: Notice = { kind: "info", message: "导出成功：已保存 2 张图片。\n保存文件夹：/home/u/Orvandel" };
    const { container } = render(<NoticeDialog notice={notice} onClose={onClose} />);
    expect(container.querySelector(".notice-modal-body pre")!.textContent).toBe(notice.message);
    fireEvent.click(button("我知道了"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(button("我知道了").className).toBe("btn primary");
  });
});

describe("dialog frame", () => {
  it("is dismissed by its overlay, never by clicks inside its box", () => {
    const onDismiss = vi.fn();
    const inside = vi.fn();
    const { container } = render(
      <DialogFrame title="发现重名文件" onDismiss={onDismiss} footer={<button onClick={inside}>覆盖</button>}>
        <pre>body</pre>
      </DialogFrame>,
    );
    for (const selector of [".notice-modal-content", ".notice-modal-header h3", ".notice-modal-body pre", ".notice-modal-footer"]) {
      fireEvent.click(container.querySelector(selector)!);
    }
    fireEvent.click(button("覆盖"));
    expect([onDismiss.mock.calls.length, inside.mock.calls.length]).toEqual([0, 1]);
    fireEvent.click(container.querySelector(".notice-modal-overlay")!);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("stacks frames drawn later over earlier ones, all over the preview", () => {
    const { container } = render(
      <>
        <div className="preview-modal-overlay" />
        <DialogFrame title="登录" onDismiss={() => undefined} footer={null}>a</DialogFrame>
        <DialogFrame title="提示" onDismiss={() => undefined} footer={null}>b</DialogFrame>
      </>,
    );
    const titles = Array.from(container.querySelectorAll(".notice-modal-overlay h3")).map((h) => h.textContent);
    expect(titles).toEqual(["登录", "提示"]);
  });
});

describe("preview dialog", () => {
  const item = (withOut: boolean): ImageItem => ({
    id: "a",
    file: new File([""], "photo.jpg"),
    orig: { url: "blob:orig", sizeKb: 812, w: 4000, h: 3000 },
    ...(withOut ? { outBlob: new Blob(), out: { url: "blob:out", sizeKb: 290, w: 1440, h: 1080 } } : {}),
  });
  const shown = (container: HTMLElement) => [
    container.querySelector("h3")!.textContent,
    container.querySelector(".preview-header .badge")!.textContent,
    container.querySelector(".preview-image")!.getAttribute("src"),
    container.querySelector(".preview-image")!.getAttribute("alt"),
  ];

  it("switches title, size line and image between the two sides", () => {
    const onSide = vi.fn();
    const { container, rerender } = render(<PreviewDialog item={item(true)} side="orig" onSide={onSide} onClose={() => undefined} />);
    expect(shown(container)).toEqual(["photo.jpg (原始)", "4000×3000 • 812 KB", "blob:orig", "photo.jpg (原始)"]);
    fireEvent.click(button("压缩后"));
    expect(onSide).toHaveBeenLastCalledWith("out");
    rerender(<PreviewDialog item={item(true)} side="out" onSide={onSide} onClose={() => undefined} />);
    expect(shown(container)).toEqual(["photo.jpg (压缩后)", "1440×1080 • 290 KB", "blob:out", "photo.jpg (压缩后)"]);
    expect([button("原始").className, button("压缩后").className]).toEqual(["preview-switch-btn", "preview-switch-btn active"]);
    fireEvent.click(button("原始"));
    expect(onSide).toHaveBeenLastCalledWith("orig");
  });

  it("shows the source while the item has no output, even on the output side", () => {
    const { container } = render(<PreviewDialog item={item(false)} side="out" onSide={() => undefined} onClose={() => undefined} />);
    expect(shown(container)[0]).toBe("photo.jpg (原始)");
    expect(button("压缩后").disabled).toBe(true);
  });
});

describe("file row", () => {
  const item: ImageItem = {
    id: "a",
    file: new File([""], "photo.jpg"),
    orig: { url: "blob:orig", sizeKb: 812, w: 4000, h: 3000 },
  };
  const thumbnail = (container: HTMLElement) => container.querySelector(".file-item img")!;
  function renderInList() {
    const list = createRef<HTMLDivElement>();
    return render(
      <div ref={list} className="file-list">
        <FileRow item={item} list={list} onPreview={() => undefined} onRemove={() => undefined} />
      </div>,
    );
  }

  it("shows the source at orig.url as a thumbnail the engine may load late and decode off the page's thread", () => {
    const img = thumbnail(renderInList().container);
    expect([img.getAttribute("src"), img.getAttribute("loading"), img.getAttribute("decoding")]).toEqual([
      "blob:orig",
      "lazy",
      "async",
    ]);
    // A source set before `loading` has already started its load.
    const names = img.getAttributeNames();
    expect(names.indexOf("loading")).toBeLessThan(names.indexOf("src"));
  });

  it("lets go of its source while it is far from the list's visible part, and takes it back when near", () => {
    const observed: { callback: IntersectionObserverCallback; options?: IntersectionObserverInit }[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
          observed.push({ callback, options });
        }
        observe() {}
        unobserve() {}
      },
    );
    const { container } = renderInList();
    const img = thumbnail(container);
    const row = container.querySelector(".file-item")!;
    expect(observed.map(({ options }) => [options?.root, options?.rootMargin])).toEqual([
      [container.querySelector(".file-list"), "100% 0px"],
    ]);
    const report = (isIntersecting: boolean) =>
      act(() => observed[0].callback([{ target: row, isIntersecting } as unknown as IntersectionObserverEntry], {} as IntersectionObserver));
    report(false);
    expect(img.hasAttribute("src")).toBe(false);
    report(true);
    expect(img.getAttribute("src")).toBe("blob:orig");
  });
});

describe("footer", () => {
  const base = {
    startAllowed: true,
    compressing: false,
    exportAllowed: true,
    exporting: false,
    lastSavedPath: "",
    accountStatus: "",
    onStart: () => undefined,
    onExport: () => undefined,
  };

  it.each([
    [{}, "开始压缩", false, "导出压缩结果", false],
    [{ compressing: true, startAllowed: false }, "处理中…", true, "导出压缩结果", false],
    [{ exporting: true, exportAllowed: false }, "开始压缩", false, "导出中…", true],
    [{ startAllowed: false, exportAllowed: false }, "开始压缩", true, "导出压缩结果", true],
  ])("%j draws %s (disabled %s) and %s (disabled %s)", (props, start, startOff, exp, exportOff) => {
    render(<Footer {...base} {...props} />);
    expect([button(start).disabled, button(exp).disabled]).toEqual([startOff, exportOff]);
    expect(button(exp).className).toBe("btn primary");
  });

  it("adds the saved-path line and the status line only while they have text", () => {
    const { container, rerender } = render(<Footer {...base} />);
    expect(container.querySelectorAll(".footer")).toHaveLength(1);
    rerender(<Footer {...base} lastSavedPath="/home/u/Orvandel/a_Orvandel.jpg" accountStatus="已退出登录" />);
    const lines = Array.from(container.querySelectorAll(".footer .badge")).map((el) => el.textContent);
    expect(lines).toEqual(["已保存：/home/u/Orvandel/a_Orvandel.jpg", "已退出登录"]);
  });
});

describe("header", () => {
  it("shows the signed-in user's chip, which opens the account dialog", () => {
    const onOpen = vi.fn();
    render(<Header currentUser={{ uid: "42", token: "t", nickName: "小明" }} onOpenAccount={onOpen} />);
    const chip = screen.getByTitle("查看账号信息");
    expect([chip.className, chip.textContent]).toEqual(["user-chip", "小明"]);
    fireEvent.click(chip);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("登录")).toBeNull();
  });
});
