import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, createEvent, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MainView } from "./MainView";
import { decodeGates, fakeImageDecoding, fakeObjectUrls, imageFile, type UrlLedger } from "../tests/fakes/intake";
import type { DragDropEvent } from "./shell/webview";
import type { ImageItem, Notice } from "./types";

// Tell React the tests wrap their updates in act(), as the testing library does.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shell = vi.hoisted(() => ({
  inShell: false,
  dragHandler: null as ((e: DragDropEvent) => void) | null,
  unlisten: 0,
  files: new Map<string, string>(),
}));

vi.mock("./shell/core", () => ({ inShell: () => shell.inShell, invoke: vi.fn() }));
vi.mock("./shell/webview", () => ({
  onDragDrop: async (handler: (e: DragDropEvent) => void) => {
    shell.dragHandler = handler;
    return () => {
      shell.unlisten += 1;
    };
  },
}));
vi.mock("./shell/fs", () => ({
  readFile: async (path: string) => new TextEncoder().encode(shell.files.get(path) ?? ""),
}));
vi.mock("./shell/path", () => ({ basename: async (path: string) => path.split("/").pop() }));
// Every row asks whether it is near the list's view each time it renders, so this counts row renders
// (and the rows stay near, as they do where the page has no intersection observer).
const rows = vi.hoisted(() => ({ renders: 0 }));
vi.mock("./components/nearView", () => ({ useNearView: () => (rows.renders++, true) }));

// The compression and export flows stand in as switches the tests throw, so that the footer and the
// list can be seen in every state those flows put them in.
const flows = vi.hoisted(() => ({
  finishRun: null as (() => void) | null,
  onExport: null as ((effects: ExportEffects) => Promise<void>) | null,
}));
vi.mock("./compression/flow", () => ({
  startCompressionRun: async (run: {
    setCompressing: (on: boolean) => void;
    setImages: (update: (list: ImageItem[]) => ImageItem[]) => void;
  }) => {
    run.setCompressing(true);
    await new Promise<void>((resolve) => (flows.finishRun = resolve));
    run.setImages((list) =>
      list.map((item) => ({ ...item, outBlob: new Blob(["x"]), out: { url: "blob:out", sizeKb: 1, w: 2, h: 2 } })),
    );
    run.setCompressing(false);
  },
}));
interface ExportEffects {
  setLastSavedPath: (path: string) => void;
  setNotice: (notice: Notice) => void;
  askConflict: (files: string[]) => Promise<string>;
}
vi.mock("./export/flow", () => ({
  exportResults: async (_request: unknown, effects: ExportEffects) =>
    flows.onExport ? flows.onExport(effects) : effects.setLastSavedPath("/home/u/Orvandel/a_Orvandel.jpg"),
  pickOutputFolder: async () => undefined,
}));

let urls: UrlLedger;

beforeEach(() => {
  urls = fakeObjectUrls();
  fakeImageDecoding();
  decodeGates.clear();
  shell.inShell = false;
  shell.dragHandler = null;
  shell.unlisten = 0;
  shell.files.clear();
  flows.onExport = null;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function button(text: string): HTMLButtonElement {
  return screen.getByText(text).closest("button") as HTMLButtonElement;
}

function field(label: string): HTMLInputElement {
  return screen.getByLabelText(label) as HTMLInputElement;
}

function fileInput(container: HTMLElement): HTMLInputElement {
  return container.querySelector("input.hidden-file") as HTMLInputElement;
}

async function pick(container: HTMLElement, files: File[]) {
  fireEvent.change(fileInput(container), { target: { files } });
}

function rowNames(container: HTMLElement): string[] {
  return Array.from(container.querySelectorAll(".file-item .file-meta > :first-child")).map((el) => el.textContent!);
}

describe("first drawing", () => {
  it("starts empty, with the default settings and every action that needs images disabled", () => {
    const { container } = render(<MainView />);
    expect(screen.getByText("共 0 张，已压缩 0 张")).toBeTruthy();
    expect(button("开始压缩").disabled).toBe(true);
    expect(button("清空图片").disabled).toBe(true);
    expect(button("导出压缩结果").disabled).toBe(true);
    expect(button("智能压缩").className).toContain("active");
    expect(button("手动压缩").className).not.toContain("active");
    expect(field("目标文件大小：").value).toBe("300");
    expect(field("限制最大尺寸").checked).toBe(false);
    expect(screen.queryByLabelText("最大宽度：")).toBeNull();
    expect(button("JPG").className).toContain("active");
    expect([button("PNG").className, button("原格式").className].join()).not.toContain("active");
    expect(screen.getByDisplayValue("默认保存到 ~/Orvandel").hasAttribute("readonly")).toBe(true);
    expect(screen.getByDisplayValue("_Orvandel")).toBeTruthy();
    expect((container.querySelector(".list-panel") as HTMLElement).style.width).toBe("440px");
    expect(screen.getByText("将图片拖拽到这里")).toBeTruthy();
    expect(screen.getByText("或点击选择图片")).toBeTruthy();
    expect(container.querySelector(".notice-modal-overlay, .preview-modal-overlay")).toBeNull();
    expect(container.querySelectorAll(".app > .footer")).toHaveLength(1);
  });

  it("draws the header with the icon at 20 x 20 and the sign-in entry", () => {
    const { container } = render(<MainView />);
    const icon = container.querySelector(".header img") as HTMLImageElement;
    expect([icon.getAttribute("src"), icon.width, icon.height]).toEqual(["/favicon.ico", 20, 20]);
    expect(screen.getByText("Orvandel").className).toBe("title");
    expect(screen.getByText("拖拽导入 / 批量压缩 / 批量导出").className).toBe("badge");
    expect(button("登录").className).toBe("btn primary");
  });

  it("switches the mode sections, the quality list and the size limit fields", () => {
    render(<MainView />);
    fireEvent.click(button("手动压缩"));
    expect(screen.queryByText("智能压缩设置")).toBeNull();
    const quality = screen.getByLabelText("图片质量：") as HTMLSelectElement;
    expect(quality.value).toBe("high");
    expect(Array.from(quality.options).map((o) => `${o.value}=${o.text}`)).toEqual([
      "best=最佳 (95%)",
      "high=高 (85%)",
      "medium=中 (70%)",
      "low=低 (50%)",
    ]);
    fireEvent.change(quality, { target: { value: "low" } });
    expect(quality.value).toBe("low");
    fireEvent.click(screen.getByText("限制最大尺寸"));
    expect([field("最大宽度：").value, field("最大高度：").value]).toEqual(["1920", "1080"]);
    expect([field("最大宽度：").placeholder, field("最大高度：").placeholder]).toEqual(["如：1920", "如：1080"]);
    fireEvent.click(button("原格式"));
    expect(button("原格式").className).toContain("active");
    expect(button("JPG").className).not.toContain("active");
  });
});

describe("parameter fields", () => {
  it.each([
    ["目标文件大小：", "", "10"],
    ["目标文件大小：", "5", "10"],
    ["目标文件大小：", "50000", "50000"],
    ["目标文件大小：", "120", "120"],
    ["最大宽度：", "", "1920"],
    ["最大宽度：", "0", "0"],
    ["最大宽度：", "20000", "20000"],
    ["最大高度：", "", "1080"],
    ["最大高度：", "720", "720"],
  ])("%s typed %j shows %j", (label, typed, shown) => {
    render(<MainView />);
    fireEvent.click(field("限制最大尺寸"));
    fireEvent.change(field(label), { target: { value: typed } });
    expect(field(label).value).toBe(shown);
  });

  it("applies the rules at every change, also when the stored value stays the same", () => {
    render(<MainView />);
    fireEvent.click(field("限制最大尺寸"));
    const steps = [
      ["目标文件大小：", "5", "10"],
      ["目标文件大小：", "", "10"],
      ["目标文件大小：", "50000", "50000"],
      ["目标文件大小：", "", "10"],
      ["最大宽度：", "0", "0"],
      ["最大宽度：", "", "1920"],
      ["最大宽度：", "", "1920"],
      ["最大高度：", "", "1080"],
    ];
    const shown = steps.map(([label, typed]) => {
      fireEvent.change(field(label), { target: { value: typed } });
      return field(label).value;
    });
    expect(shown).toEqual(steps.map(([, , stored]) => stored));
  });

  it("keeps the suffix exactly as typed, empty included", () => {
    render(<MainView />);
    const suffix = screen.getByPlaceholderText("例如：_Orvandel") as HTMLInputElement;
    fireEvent.change(suffix, { target: { value: "" } });
    expect(suffix.value).toBe("");
    fireEvent.change(suffix, { target: { value: " -small " } });
    expect(suffix.value).toBe(" -small ");
  });
});

describe("splitter", () => {
  function setUp() {
    const view = render(<MainView />);
    const row = view.container.querySelector(".content") as HTMLElement;
    Object.defineProperty(row, "clientWidth", { configurable: true, value: 1200 });
    const panel = view.container.querySelector(".list-panel") as HTMLElement;
    return { resizer: view.container.querySelector(".resizer") as HTMLElement, panel };
  }

  it("follows the pointer within 300..650 for a 1200 px row", () => {
    const { resizer, panel } = setUp();
    fireEvent.mouseDown(resizer, { clientX: 500 });
    fireEvent.mouseMove(document, { clientX: 560 });
    expect(panel.style.width).toBe("500px");
    fireEvent.mouseMove(document, { clientX: 5000 });
    expect(panel.style.width).toBe("650px");
    fireEvent.mouseMove(document, { clientX: -5000 });
    expect(panel.style.width).toBe("300px");
    fireEvent.mouseUp(document);
  });

  it("listens on the document only between mouse-down and mouse-up", () => {
    const { resizer, panel } = setUp();
    const added = vi.spyOn(document, "addEventListener");
    const removed = vi.spyOn(document, "removeEventListener");
    fireEvent.mouseMove(document, { clientX: 900 });
    expect(panel.style.width).toBe("440px");
    const down = fireEvent.mouseDown(resizer, { clientX: 500 });
    expect(down).toBe(false);
    const ours = added.mock.calls.filter(([type]) => type === "mousemove" || type === "mouseup");
    expect(ours.map(([type]) => type)).toEqual(["mousemove", "mouseup"]);
    fireEvent.mouseUp(document);
    for (const [type, listener] of ours) expect(removed).toHaveBeenCalledWith(type, listener);
    fireEvent.mouseMove(document, { clientX: 900 });
    expect(panel.style.width).toBe("440px");
  });
});

describe("list and intake through the view", () => {
  it("adds picked images as rows with their sizes, and counts them", async () => {
    const { container } = render(<MainView />);
    await pick(container, [imageFile("a.png", 640, 480, 2000), new File(["t"], "t.txt", { type: "text/plain" })]);
    await screen.findByText("a.png");
    expect(screen.getByText("640×480 • 2 KB")).toBeTruthy();
    expect(screen.getByText("待压缩")).toBeTruthy();
    expect(screen.getByText("共 1 张，已压缩 0 张")).toBeTruthy();
    expect(button("开始压缩").disabled).toBe(false);
    expect(button("清空图片").disabled).toBe(false);
    expect(button("导出压缩结果").disabled).toBe(true);
  });

  it("renders no row again when a run starts, and each row once when its results are written", async () => {
    const { container } = render(<MainView />);
    await pick(container, [imageFile("a.png", 4, 3), imageFile("b.png", 4, 3), imageFile("c.png", 4, 3)]);
    await screen.findByText("c.png");
    const before = rows.renders;
    fireEvent.click(button("开始压缩"));
    expect(button("处理中…").disabled).toBe(true);
    expect(rows.renders).toBe(before);
    await act(async () => flows.finishRun!());
    expect(screen.getAllByText("压缩后 2×2 • 1 KB")).toHaveLength(3);
    expect(rows.renders).toBe(before + 3);
  });

  it("opens the picker from the add button and the zone, but not from a row", async () => {
    const { container } = render(<MainView />);
    const clicks = vi.fn();
    fileInput(container).addEventListener("click", clicks);
    fireEvent.click(button("添加图片"));
    fireEvent.click(container.querySelector(".dropzone")!);
    expect(clicks).toHaveBeenCalledTimes(2);
    await pick(container, [imageFile("a.png", 1, 1)]);
    await screen.findByText("a.png");
    fireEvent.click(container.querySelector(".file-item")!);
    fireEvent.click(screen.getByTitle("预览原始图片"));
    expect(clicks).toHaveBeenCalledTimes(2);
  });

  it("keeps overlapping selections apart, in the order they finish", async () => {
    const { container } = render(<MainView />);
    let open!: () => void;
    decodeGates.set("slow.png", new Promise<void>((resolve) => (open = resolve)));
    await pick(container, [imageFile("slow.png", 1, 1), imageFile("slow-2.png", 1, 1)]);
    await pick(container, [imageFile("fast.png", 1, 1), imageFile("fast-2.png", 1, 1)]);
    await screen.findByText("fast-2.png");
    expect(rowNames(container)).toEqual(["fast.png", "fast-2.png"]);
    await act(async () => open());
    await screen.findByText("slow.png");
    expect(rowNames(container)).toEqual(["fast.png", "fast-2.png", "slow.png", "slow-2.png"]);
  });

  it("releases every URL an item holds when it is removed or the list is cleared", async () => {
    const { container } = render(<MainView />);
    await pick(container, [imageFile("a.png", 1, 1), imageFile("b.png", 1, 1), imageFile("c.png", 1, 1)]);
    await screen.findByText("c.png");
    expect(urls.created).toHaveLength(6);
    expect(urls.live()).toHaveLength(3);
    fireEvent.click(container.querySelectorAll('[title="删除图片"]')[1]);
    expect(rowNames(container)).toEqual(["a.png", "c.png"]);
    expect(urls.live()).toHaveLength(2);
    fireEvent.click(button("清空图片"));
    expect(urls.live()).toEqual([]);
    expect(screen.getByText("将图片拖拽到这里")).toBeTruthy();
    expect(button("清空图片").disabled).toBe(true);
  });
});

describe("footer through a run and an export", () => {
  it("shows the busy label, keeps exporting open for earlier outputs, and clears the saved path", async () => {
    const { container } = render(<MainView />);
    await pick(container, [imageFile("a.png", 4, 3)]);
    await screen.findByText("a.png");
    fireEvent.click(button("开始压缩"));
    expect(button("处理中…").disabled).toBe(true);
    expect(button("导出压缩结果").disabled).toBe(true);
    await act(async () => flows.finishRun!());
    expect(screen.getByText("共 1 张，已压缩 1 张")).toBeTruthy();
    expect(screen.getByText("压缩后 2×2 • 1 KB")).toBeTruthy();
    fireEvent.click(button("开始压缩"));
    expect(button("处理中…").disabled).toBe(true);
    expect(button("导出压缩结果").disabled).toBe(false);
    await act(async () => flows.finishRun!());
    await act(async () => fireEvent.click(button("导出压缩结果")));
    expect(screen.getByText("已保存：/home/u/Orvandel/a_Orvandel.jpg")).toBeTruthy();
    fireEvent.click(button("清空图片"));
    expect(screen.queryByText(/^已保存：/)).toBeNull();
    expect(urls.revoked).toContain("blob:out");
  });
});

describe("preview", () => {
  async function withImages(names: string[]) {
    const view = render(<MainView />);
    await pick(
      view.container,
      names.map((name, i) => imageFile(name, 100 + i, 50, 1024 * i)),
    );
    await screen.findByText(names[names.length - 1]);
    return view;
  }
  const eyes = (container: HTMLElement) => container.querySelectorAll('[title="预览原始图片"]');

  it("opens on the source side; the output side is disabled without an output", async () => {
    const { container } = await withImages(["a.png", "b.png"]);
    fireEvent.click(eyes(container)[1]);
    const title = container.querySelector(".preview-header h3")!;
    expect(title.textContent).toBe("b.png (原始)");
    expect(container.querySelector(".preview-header .badge")!.textContent).toBe("101×50 • 1 KB");
    expect(button("压缩后").disabled).toBe(true);
    expect(button("原始").className).toContain("active");
    const img = container.querySelector(".preview-image") as HTMLImageElement;
    expect([img.alt, img.getAttribute("src")]).toEqual(["b.png (原始)", (container.querySelectorAll(".file-item img")[1] as HTMLImageElement).getAttribute("src")]);
  });

  it("closes by the close button and by the overlay, not by clicks inside", async () => {
    const { container } = await withImages(["a.png"]);
    fireEvent.click(eyes(container)[0]);
    fireEvent.click(container.querySelector(".preview-body")!);
    fireEvent.click(container.querySelector(".preview-header h3")!);
    expect(container.querySelector(".preview-modal-overlay")).not.toBeNull();
    fireEvent.click(container.querySelector(".preview-modal-overlay")!);
    expect(container.querySelector(".preview-modal-overlay")).toBeNull();
    fireEvent.click(eyes(container)[0]);
    fireEvent.click(container.querySelector(".preview-close-btn")!);
    expect(container.querySelector(".preview-modal-overlay")).toBeNull();
  });

  it("switches to the output once the item has one, and reopens on the source", async () => {
    const { container } = await withImages(["a.png"]);
    fireEvent.click(button("开始压缩"));
    await act(async () => flows.finishRun!());
    fireEvent.click(eyes(container)[0]);
    const title = () => container.querySelector(".preview-header h3")!.textContent;
    expect(title()).toBe("a.png (原始)");
    fireEvent.click(button("压缩后"));
    expect(title()).toBe("a.png (压缩后)");
    expect(container.querySelector(".preview-header .badge")!.textContent).toBe("2×2 • 1 KB");
    expect(container.querySelector(".preview-image")!.getAttribute("src")).toBe("blob:out");
    fireEvent.click(container.querySelector(".preview-close-btn")!);
    fireEvent.click(eyes(container)[0]);
    expect(title()).toBe("a.png (原始)");
  });

  it("closes when its item is removed, and not when another one is", async () => {
    const { container } = await withImages(["a.png", "b.png", "c.png"]);
    fireEvent.click(eyes(container)[1]);
    fireEvent.click(container.querySelectorAll('[title="删除图片"]')[0]);
    expect(container.querySelector(".preview-header h3")!.textContent).toBe("b.png (原始)");
    fireEvent.click(container.querySelectorAll('[title="删除图片"]')[0]);
    expect(container.querySelector(".preview-modal-overlay")).toBeNull();
    expect(rowNames(container)).toEqual(["c.png"]);
  });
});

describe("dialogs in the view", () => {
  it("stacks preview, account dialog, notice and conflict prompt in that order; each overlay dismisses its own", async () => {
    let answered: string | undefined;
    flows.onExport = async (effects) => {
      effects.setNotice({ kind: "warning", message: "注意" });
      answered = await effects.askConflict(["a_Orvandel.jpg"]);
    };
    const { container } = render(<MainView />);
    await pick(container, [imageFile("a.png", 4, 3)]);
    await screen.findByText("a.png");
    fireEvent.click(button("开始压缩"));
    await act(async () => flows.finishRun!());
    fireEvent.click(screen.getByTitle("预览原始图片"));
    fireEvent.click(button("登录"));
    await act(async () => fireEvent.click(button("导出压缩结果")));

    const overlays = () => Array.from(container.querySelectorAll(".preview-modal-overlay, .notice-modal-overlay"));
    const titles = () => overlays().map((overlay) => overlay.querySelector("h3")!.textContent);
    expect(titles()).toEqual(["a.png (原始)", "登录", "提示", "发现重名文件"]);

    await act(async () => fireEvent.click(overlays()[3]));
    expect(answered).toBe("cancel");
    expect(titles()).toEqual(["a.png (原始)", "登录", "提示"]);
    fireEvent.click(overlays()[2].querySelector(".notice-modal-body pre")!);
    fireEvent.click(overlays()[2].querySelector(".notice-modal-content")!);
    expect(titles()).toEqual(["a.png (原始)", "登录", "提示"]);
    fireEvent.click(overlays()[2]);
    expect(titles()).toEqual(["a.png (原始)", "登录"]);
    fireEvent.click(screen.getByPlaceholderText("邮箱"));
    expect(titles()).toEqual(["a.png (原始)", "登录"]);
    fireEvent.click(overlays()[1]);
    expect(titles()).toEqual(["a.png (原始)"]);
    fireEvent.click(overlays()[0]);
    expect(titles()).toEqual([]);
  });
});

describe("native drag and drop inside the shell", () => {
  it("lights the zone while a drag is over the window and adds what is dropped", async () => {
    shell.inShell = true;
    shell.files.set("/drop/a.png", "img 8x9");
    shell.files.set("/drop/b photo.jpg", "img 3x4");
    const { container, unmount } = render(<MainView />);
    await waitFor(() => expect(shell.dragHandler).not.toBeNull());
    const zone = container.querySelector(".dropzone")!;
    const send = (e: DragDropEvent) => act(() => shell.dragHandler!(e));
    await send({ type: "enter", paths: [], position: { x: 5, y: 5 } });
    expect(zone.className).toBe("dropzone dragging");
    await send({ type: "leave" });
    expect(zone.className).toBe("dropzone");
    await send({ type: "over", position: { x: 5, y: 5 } });
    expect(zone.className).toBe("dropzone dragging");
    await send({ type: "drop", paths: ["/drop/a.png", "/drop/b photo.jpg"], position: { x: 900, y: 5 } });
    expect(zone.className).toBe("dropzone");
    await screen.findByText("b photo.jpg");
    expect(rowNames(container)).toEqual(["a.png", "b photo.jpg"]);
    expect(screen.getByText("8×9 • 0 KB")).toBeTruthy();
    unmount();
    expect(shell.unlisten).toBe(1);
  });

  it("does not subscribe outside the shell", async () => {
    render(<MainView />);
    await Promise.resolve();
    expect(shell.dragHandler).toBeNull();
  });
});

describe("web drag and drop outside the shell", () => {
  it("keeps the zone lit over its own area and adds dropped images", async () => {
    const { container } = render(<MainView />);
    const zone = container.querySelector(".dropzone") as HTMLElement;
    zone.getBoundingClientRect = () => ({ left: 0, top: 0, right: 100, bottom: 100 }) as DOMRect;
    fireEvent.dragEnter(zone);
    expect(zone.className).toBe("dropzone dragging");
    // jsdom's drag events carry no pointer position, so it is set on the event by hand.
    const leaveAt = (x: number, y: number) => {
      const leave = createEvent.dragLeave(zone);
      Object.defineProperties(leave, { clientX: { value: x }, clientY: { value: y } });
      fireEvent(zone, leave);
    };
    leaveAt(100, 50);
    expect(zone.className).toBe("dropzone dragging");
    leaveAt(101, 50);
    expect(zone.className).toBe("dropzone");
    fireEvent.dragOver(zone);
    fireEvent.drop(zone, { dataTransfer: { files: [imageFile("d.png", 2, 2)] } });
    expect(zone.className).toBe("dropzone");
    await screen.findByText("d.png");
  });

  it("guards the whole window against drops only while mounted", () => {
    const { unmount } = render(<MainView />);
    const dragOver = new Event("dragover", { cancelable: true });
    window.dispatchEvent(dragOver);
    expect(dragOver.defaultPrevented).toBe(true);
    unmount();
    const drop = new Event("drop", { cancelable: true });
    window.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(false);
  });
});
