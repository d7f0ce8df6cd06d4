import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MainView } from "./MainView";
import { fakeImageDecoding, fakeObjectUrls } from "./test/fakes";

vi.mock("./shell/core", () => ({ inShell: () => false, invoke: vi.fn() }));

beforeEach(() => {
  fakeObjectUrls();
  fakeImageDecoding();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function button(text: string): HTMLButtonElement {
  return screen.getByText(text).closest("button") as HTMLButtonElement;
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
    expect((screen.getByLabelText("目标文件大小：") as HTMLInputElement).value).toBe("300");
    expect((screen.getByLabelText("限制最大尺寸") as HTMLInputElement).checked).toBe(false);
    expect(screen.queryByLabelText("最大宽度：")).toBeNull();
    expect(button("JPG").className).toContain("active");
    expect(button("PNG").className).not.toContain("active");
    expect(screen.getByDisplayValue("默认保存到 ~/Orvandel")).toBeTruthy();
    expect(screen.getByDisplayValue("_Orvandel")).toBeTruthy();
    expect((container.querySelector(".list-panel") as HTMLElement).style.width).toBe("440px");
    expect(screen.getByText("将图片拖拽到这里")).toBeTruthy();
    expect(button("登录")).toBeTruthy();
    expect(container.querySelector(".notice-modal-overlay, .preview-modal-overlay")).toBeNull();
  });

  it("draws the header with the icon at 20 x 20", () => {
    const { container } = render(<MainView />);
    const icon = container.querySelector(".header img") as HTMLImageElement;
    expect([icon.getAttribute("src"), icon.width, icon.height]).toEqual(["/favicon.ico", 20, 20]);
    expect(screen.getByText("Orvandel").className).toBe("title");
    expect(screen.getByText("拖拽导入 / 批量压缩 / 批量导出").className).toBe("badge");
  });
});
