// The compression and export flows as wired into the main view, with the encoder and the shell faked.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MainView } from "../MainView";
import { fakeImageDecoding, fakeObjectUrls, imageFile, type UrlLedger } from "../../tests/fakes/intake";
import type { ImageCodec } from "../compression/item";
import { stepByRungs } from "../compression/search";
import { fakeDisk, type FakeDisk } from "../../tests/fakes/exportServices";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const state = vi.hoisted(() => ({
  gate: null as Promise<void> | null,
  encodes: 0,
  disk: null as unknown as FakeDisk,
}));

// Files read "img WxH"; a name containing "bad" fails to decode. Encodes wait for the gate.
const fakeCodec: ImageCodec = {
  searchWindow: 1,
  async decode(file: Blob) {
    const name = (file as File).name;
    if (name.includes("bad")) throw new Error("cannot decode");
    const [w, h] = /img (\d+)x(\d+)/.exec(await file.text())!.slice(1).map(Number);
    return {
      width: w,
      height: h,
      encodeStep: stepByRungs(async (_format, _quality, width, height) => {
        state.encodes++;
        if (state.gate) await state.gate;
        return new Blob([`${width}x${height}`], { type: "image/jpeg" });
      }),
      release: () => undefined,
    };
  },
};

vi.mock("../compression/codec", () => ({ defaultCodec: () => fakeCodec }));
vi.mock("../shell/core", () => ({ inShell: () => false, invoke: vi.fn() }));
vi.mock("../shell/fs", () => ({
  exists: (p: string) => state.disk.fs.exists(p),
  createFolder: (p: string, o: { recursive?: boolean }) => state.disk.fs.createFolder(p, o),
  writeFile: (p: string, d: Uint8Array) => state.disk.fs.writeFile(p, d),
}));
vi.mock("../shell/path", () => ({
  homeDir: () => state.disk.path.homeDir(),
  join: (...parts: string[]) => state.disk.path.join(...parts),
}));

let urls: UrlLedger;
let alerts: string[];

beforeEach(() => {
  urls = fakeObjectUrls();
  fakeImageDecoding();
  state.gate = null;
  state.encodes = 0;
  state.disk = fakeDisk();
  alerts = [];
  vi.stubGlobal("alert", (text: string) => void alerts.push(text));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const button = (text: string) => screen.getByText(text).closest("button") as HTMLButtonElement;

function rows(container: HTMLElement): string[] {
  return Array.from(container.querySelectorAll(".file-item .file-meta")).map(
    (row) => `${row.firstElementChild!.textContent} ${row.lastElementChild!.textContent}`,
  );
}

async function add(container: HTMLElement, files: File[]) {
  const before = container.querySelectorAll(".file-item").length;
  fireEvent.change(container.querySelector("input.hidden-file")!, { target: { files } });
  await waitFor(() => expect(container.querySelectorAll(".file-item").length).toBe(before + files.length));
}

function holdEncodes() {
  let release!: () => void;
  state.gate = new Promise((r) => (release = r));
  return () => act(async () => release());
}

async function compress() {
  fireEvent.click(button("开始压缩"));
  await waitFor(() => expect(button("开始压缩").disabled).toBe(false));
}

describe("a compression run in the view", () => {
  it("keeps removals and additions made during the run, and releases replaced outputs", async () => {
    const { container } = render(<MainView />);
    await add(container, [imageFile("a.png", 40, 30), imageFile("b.png", 20, 10)]);
    await compress();
    expect(rows(container)).toEqual(["a.png 压缩后 40×30 • 0 KB", "b.png 压缩后 20×10 • 0 KB"]);
    const firstOutputs = urls.live().slice(-2);

    const release = holdEncodes();
    fireEvent.click(button("开始压缩"));
    expect(button("处理中…").disabled).toBe(true);
    // Export while the run goes on is refused with a warning.
    fireEvent.click(button("导出压缩结果"));
    await screen.findByText("正在压缩中，请等待压缩完成后再导出。");
    fireEvent.click(button("我知道了"));
    fireEvent.click(container.querySelectorAll('[title="删除图片"]')[1]);
    await add(container, [imageFile("c.png", 8, 8)]);
    await waitFor(() => expect(state.encodes).toBe(4));
    await release();
    await waitFor(() => expect(button("开始压缩").textContent).toBe("开始压缩"));

    expect(rows(container)).toEqual(["a.png 压缩后 40×30 • 0 KB", "c.png 待压缩"]);
    for (const url of firstOutputs) expect(urls.revoked).toContain(url);
    // Only the originals of a and c and a's new output are still held.
    expect(urls.live()).toHaveLength(3);
  });

  it("changes nothing when one item fails, and says why", async () => {
    const { container } = render(<MainView />);
    await add(container, [imageFile("a.png", 40, 30)]);
    await compress();
    await add(container, [imageFile("bad.png", 5, 5)]);
    const before = rows(container);
    const live = urls.live();
    await compress();
    expect(alerts).toEqual(["压缩失败：cannot decode"]);
    expect(rows(container)).toEqual(before);
    expect(urls.live()).toEqual(live);
  });
});

describe("the conflict prompt in the view", () => {
  async function compressedView() {
    state.disk.folders.add("/home/u/Orvandel");
    state.disk.files.set("/home/u/Orvandel/a_Orvandel.jpg", new Uint8Array([0]));
    const view = render(<MainView />);
    await add(view.container, [imageFile("a.png", 4, 3)]);
    await compress();
    fireEvent.click(button("导出压缩结果"));
    await screen.findByText("发现重名文件");
    return view;
  }

  it("shows the names and three answers; the dimmed area cancels", async () => {
    const { container } = await compressedView();
    expect(container.querySelector(".notice-modal-body pre")!.textContent).toBe(
      "以下文件已存在：\na_Orvandel.jpg\n\n请选择处理方式：",
    );
    const footer = Array.from(container.querySelectorAll(".notice-modal-footer button"));
    expect(footer.map((b) => `${b.textContent}:${b.className}`)).toEqual(["取消导出:btn", "自动重命名:btn", "覆盖:btn primary"]);
    fireEvent.click(container.querySelector(".notice-modal-body")!);
    expect(screen.getByText("发现重名文件")).toBeTruthy();
    expect(button("导出中…").disabled).toBe(true);
    fireEvent.click(container.querySelector(".notice-modal-overlay")!);
    await screen.findByText("已取消导出。");
    expect(screen.queryByText("发现重名文件")).toBeNull();
    expect(state.disk.log.some((l) => l.startsWith("writeFile"))).toBe(false);
  });

  it.each([
    ["自动重命名", "/home/u/Orvandel/a_Orvandel(1).jpg"],
    ["覆盖", "/home/u/Orvandel/a_Orvandel.jpg"],
  ])("answering %s writes %s and shows it as saved", async (answer, path) => {
    await compressedView();
    fireEvent.click(button(answer));
    await screen.findByText(`已保存：${path}`);
    expect(new TextDecoder().decode(state.disk.files.get(path))).toBe("4x3");
    expect(screen.getByText("导出成功")).toBeTruthy();
  });
});
