import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { UserAuthState } from "../types";
import { AccountDialog, type AccountDialogProps } from "./AccountDialog";
import { MainView } from "../MainView";
import { Header } from "../components/Header";
import { ACCOUNT_STORAGE_KEY } from "./storage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shell = vi.hoisted(() => ({
  calls: [] as [string, unknown][],
  answers: new Map<string, (args: unknown) => Promise<unknown>>(),
}));

vi.mock("../shell/core", () => ({
  inShell: () => true,
  invoke: (command: string, args: unknown) => {
    shell.calls.push([command, args]);
    const answer = shell.answers.get(command);
    return answer ? answer(args) : Promise.reject(`no answer for ${command}`);
  },
}));
vi.mock("../shell/webview", () => ({ onDragDrop: async () => () => undefined }));

beforeEach(() => {
  shell.calls = [];
  shell.answers.clear();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const button = (text: string) => screen.getByText(text).closest("button") as HTMLButtonElement;
const noop = () => undefined;

function props(overrides: Partial<AccountDialogProps> = {}): AccountDialogProps {
  return {
    currentUser: null,
    mailInput: "",
    passwordInput: "",
    accountBusy: false,
    onMailInput: noop,
    onPasswordInput: noop,
    onClose: noop,
    onMailLogin: noop,
    onWechatLogin: noop,
    onSync: noop,
    onLogout: noop,
    ...overrides,
  };
}

const someone: UserAuthState = { uid: "7", token: "tk", nickName: "小明" };

describe("signed-out dialog", () => {
  it("shows the form with its fields and buttons in order", () => {
    const { container } = render(<AccountDialog {...props()} />);
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("登录");
    const fields = container.querySelectorAll(".account-form input.input");
    expect([...fields].map((f) => [f.getAttribute("placeholder"), f.getAttribute("type")])).toEqual([
      ["邮箱", "text"],
      ["密码", "password"],
    ]);
    expect(container.querySelector("form")).toBeNull();
    const footer = [...container.querySelectorAll(".notice-modal-footer button")];
    expect(footer.map((b) => [b.textContent, b.className])).toEqual([
      ["取消", "btn"],
      ["微信登录", "btn"],
      ["邮箱登录", "btn primary"],
    ]);
  });

  it.each([
    ["", "pw", false],
    ["   ", "pw", false],
    ["a@b.cn", "", false],
    ["a@b.cn", "   ", true],
    [" a@b.cn ", "pw", true],
  ])("mail %j and password %j: mail login enabled %s", (mailInput, passwordInput, enabled) => {
    render(<AccountDialog {...props({ mailInput, passwordInput })} />);
    expect(button("邮箱登录").disabled).toBe(!enabled);
    expect(button("微信登录").disabled).toBe(false);
  });

  it("shows both busy labels while any command runs, and cancel still closes", () => {
    const onClose = vi.fn();
    render(<AccountDialog {...props({ mailInput: "a", passwordInput: "b", accountBusy: true, onClose })} />);
    expect(button("微信登录中…").disabled).toBe(true);
    expect(button("登录中…").disabled).toBe(true);
    expect(button("取消").disabled).toBe(false);
    fireEvent.click(button("取消"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("passes every keystroke on", () => {
    const onMailInput = vi.fn();
    const onPasswordInput = vi.fn();
    render(<AccountDialog {...props({ onMailInput, onPasswordInput })} />);
    fireEvent.change(screen.getByPlaceholderText("邮箱"), { target: { value: "a" } });
    fireEvent.change(screen.getByPlaceholderText("密码"), { target: { value: "b" } });
    expect([onMailInput.mock.calls, onPasswordInput.mock.calls]).toEqual([[["a"]], [["b"]]]);
  });
});

describe("signed-in dialog", () => {
  it("shows the card and the footer in order", () => {
    const { container } = render(<AccountDialog {...props({ currentUser: someone })} />);
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("我的账号");
    expect(container.querySelector(".account-card .account-greet .account-avatar")!.textContent).toBe("小");
    expect(container.querySelector(".account-card .account-greet .account-name")!.textContent).toBe("小明");
    const footer = [...container.querySelectorAll(".notice-modal-footer > *")];
    expect(footer.map((e) => [e.textContent, e.className])).toEqual([
      ["退出登录", "btn btn-danger-text"],
      ["", "footer-spacer"],
      ["同步账号", "btn"],
      ["完成", "btn primary"],
    ]);
  });

  it("disables logout and sync while busy, never done", () => {
    render(<AccountDialog {...props({ currentUser: someone, accountBusy: true })} />);
    expect(button("退出登录").disabled).toBe(true);
    expect(button("同步中…").disabled).toBe(true);
    expect(button("完成").disabled).toBe(false);
  });

  it("shows a 10 MB nick name cut, in the dialog and in the header", () => {
    const nickName = "名".repeat(10 << 20);
    const { container } = render(<AccountDialog {...props({ currentUser: { ...someone, nickName } })} />);
    expect(container.querySelector(".account-name")!.textContent).toBe(`${"名".repeat(200)}…`);
    expect(container.querySelector(".account-avatar")!.textContent).toBe("名");
    cleanup();
    const header = render(<Header currentUser={{ ...someone, nickName }} onOpenAccount={noop} />);
    expect(header.container.querySelector(".user-chip-name")!.textContent).toBe(`${"名".repeat(200)}…`);
  });

  it.each([
    ["😀笑", "\ud83d"],
    ["", ""],
  ])("shows the first UTF-16 unit of %j in the avatar", (nickName, avatar) => {
    const { container } = render(<AccountDialog {...props({ currentUser: { ...someone, nickName } })} />);
    expect(container.querySelector(".account-avatar")!.textContent).toBe(avatar);
  });
});

describe("account screens in the main view", () => {
  async function logInByMail(mail: string, password: string) {
    fireEvent.click(button("登录"));
    fireEvent.change(screen.getByPlaceholderText("邮箱"), { target: { value: mail } });
    fireEvent.change(screen.getByPlaceholderText("密码"), { target: { value: password } });
    await act(async () => fireEvent.click(button("邮箱登录")));
  }

  it("logs in by mail, greets, shows the chip and stores the record; logout keeps the dialog open", async () => {
    shell.answers.set("login_with_mail", async () => ({ uid: "42", token: "tk", nickName: "" }));
    const { container } = render(<MainView />);
    await logInByMail(" a@b.cn ", "pw");

    await waitFor(() => expect(screen.getByText("登录成功，欢迎你 用户42")).toBeTruthy());
    expect(shell.calls).toEqual([["login_with_mail", { mail: "a@b.cn", password: "pw" }]]);
    expect(container.querySelector(".notice-modal-overlay")).toBeNull();
    expect(container.querySelector(".user-chip .user-chip-name")!.textContent).toBe("用户42");
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBe('{"uid":"42","token":"tk","nickName":"用户42"}');

    fireEvent.click(container.querySelector(".user-chip")!);
    fireEvent.click(button("退出登录"));
    expect(container.querySelector(".notice-modal-header h3")!.textContent).toBe("登录");
    expect((screen.getByPlaceholderText("邮箱") as HTMLInputElement).value).toBe(" a@b.cn ");
    expect((screen.getByPlaceholderText("密码") as HTMLInputElement).value).toBe("");
    expect(screen.getByText("已退出登录")).toBeTruthy();
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
  });

  it("restores the stored user at start and refreshes it in the background", async () => {
    localStorage.setItem(ACCOUNT_STORAGE_KEY, '{"uid":"7","token":"tk","nickName":""}');
    shell.answers.set("fetch_user_info", async () => ({ uid: "7", token: "tk", nickName: "刷新名" }));
    const { container } = render(<MainView />);
    await waitFor(() => expect(container.querySelector(".user-chip-name")?.textContent).toBe("刷新名"));
    expect(shell.calls).toEqual([["fetch_user_info", { uid: "7", token: "tk" }]]);
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBe('{"uid":"7","token":"tk","nickName":"刷新名"}');
    expect(container.querySelectorAll(".footer .badge").length).toBe(0);
  });

  it("stays drawn and signed in when the store refuses the record", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    shell.answers.set("login_with_mail", async () => ({ uid: "42", token: "tk", nickName: "很长的名字" }));
    const { container } = render(<MainView />);
    await logInByMail("a@b.cn", "pw");

    await waitFor(() => expect(screen.getByText("登录成功，欢迎你 很长的名字")).toBeTruthy());
    expect(container.querySelector(".user-chip-name")!.textContent).toBe("很长的名字");
    expect(error).toHaveBeenCalledWith("保存账号记录失败:", expect.any(DOMException));
    fireEvent.click(container.querySelector(".user-chip")!);
    expect(container.querySelector(".account-name")!.textContent).toBe("很长的名字");
  });

  it.each([
    '{"uid":"7","token":"tk","nickName":5}',
    '{"uid":"7","token":"tk","nickName":{"a":1}}',
    '{"uid":"7","token":"tk","nickName":["a"]}',
    '{"uid":{"a":1},"token":"tk","nickName":"小明"}',
    '{"uid":"7","nickName":"小明"}',
  ])("draws the signed-out page for the damaged record %s and removes it", (text) => {
    localStorage.setItem(ACCOUNT_STORAGE_KEY, text);
    const { container } = render(<MainView />);
    expect(container.querySelector(".user-chip")).toBeNull();
    fireEvent.click(button("登录"));
    expect(container.querySelector(".notice-modal-header h3")!.textContent).toBe("登录");
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
    expect(shell.calls).toEqual([]);
  });

  it("keeps a running WeChat login going when the dialog is closed", async () => {
    let finish!: (user: unknown) => void;
    shell.answers.set("start_wechat_login", () => new Promise((resolve) => (finish = resolve)));
    const { container } = render(<MainView />);
    fireEvent.click(button("登录"));
    fireEvent.click(button("微信登录"));
    expect(button("微信登录中…").disabled).toBe(true);
    expect(button("登录中…").disabled).toBe(true);
    fireEvent.click(button("取消"));
    expect(container.querySelector(".notice-modal-overlay")).toBeNull();
    await act(async () => finish({ uid: "9", token: "w", nickName: "微信用户" }));
    expect(screen.getByText("微信登录成功，欢迎你 微信用户")).toBeTruthy();
    expect(container.querySelector(".user-chip-name")!.textContent).toBe("微信用户");
  });
});
