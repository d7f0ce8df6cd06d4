import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserAuthState } from "../types";
import { DESKTOP_ONLY_MESSAGE, errorText, formatError, normalizeUser } from "./api";
import { handleLogout, handleMailLogin, handleSync, handleWechatLogin, type AccountState } from "./flows";
import { shownText } from "./shownText";
import { ACCOUNT_STORAGE_KEY, persistAccount, restoreAccount } from "./storage";

const shell = vi.hoisted(() => ({
  inShell: true,
  calls: [] as [string, unknown][],
  answer: (_command: string, _args: unknown): Promise<unknown> => Promise.reject("no answer set"),
}));

vi.mock("../shell/core", () => ({
  inShell: () => shell.inShell,
  invoke: (command: string, args: unknown) => {
    shell.calls.push([command, args]);
    return shell.answer(command, args);
  },
}));

const user = (uid: string, token: string, nickName: string): UserAuthState => ({ uid, token, nickName });

// Records what a flow writes, in order, and keeps the latest value of each piece of state.
function recorder() {
  const writes: [string, unknown][] = [];
  const setter = (name: string) => (value: unknown) => void writes.push([name, value]);
  return {
    writes,
    set: {
      setCurrentUser: setter("currentUser"),
      setAccountOpen: setter("accountOpen"),
      setPasswordInput: setter("passwordInput"),
      setAccountBusy: setter("accountBusy"),
      setAccountStatus: setter("accountStatus"),
    },
  };
}

const signedOut: AccountState = { currentUser: null, mailInput: "  a@b.cn ", passwordInput: " pw ", accountBusy: false };

afterEach(() => vi.restoreAllMocks());

beforeEach(() => {
  shell.inShell = true;
  shell.calls = [];
  shell.answer = () => Promise.reject("no answer set");
});

describe("answers and errors", () => {
  it.each([
    [{ uid: "42", token: "t", nickName: "" }, "用户42"],
    [{ uid: "42", token: "t" }, "用户42"],
    [{ uid: "42", token: "t", nickName: null }, "用户42"],
    [{ uid: "42", token: "t", nickName: " " }, " "],
    [{ uid: "42", token: "t", nickName: "小明" }, "小明"],
  ])("normalizes %j to the nick name %s, members in order", (answer, nickName) => {
    const normal = normalizeUser(answer);
    expect(JSON.stringify(normal)).toBe(JSON.stringify({ uid: "42", token: "t", nickName }));
  });

  it.each([
    ["uid/token 不能为空", '"uid/token 不能为空"'],
    ['他说"不"', '"他说\\"不\\""'],
    [new Error("boom"), "{}"],
    [{ code: 1 }, '{"code":1}'],
    [undefined, "undefined"],
    [10n, "10"],
  ])("formats %s as %s", (error, text) => {
    expect(formatError(error)).toBe(text);
  });

  it("formats a circular value by its text form", () => {
    const circular: { self?: unknown } = {};
    circular.self = circular;
    expect(formatError(circular)).toBe("[object Object]");
  });

  it("gives a text error as it is and an error object with its name", () => {
    expect(errorText("邮箱和密码不能为空")).toBe("邮箱和密码不能为空");
    expect(errorText(new Error("x"))).toBe("Error: x");
  });
});

describe("mail login", () => {
  it("sends the trimmed mail and the password as typed, then signs in and clears only the password", async () => {
    shell.answer = async () => ({ uid: "7", token: "tk", nickName: "" });
    const r = recorder();
    await handleMailLogin(signedOut, r.set);
    expect(shell.calls).toEqual([["login_with_mail", { mail: "a@b.cn", password: " pw " }]]);
    expect(r.writes).toEqual([
      ["accountBusy", true],
      ["accountStatus", ""],
      ["currentUser", user("7", "tk", "用户7")],
      ["accountOpen", false],
      ["passwordInput", ""],
      ["accountStatus", "登录成功，欢迎你 用户7"],
      ["accountBusy", false],
    ]);
  });

  it("shows the native error after its prefix and releases the busy flag", async () => {
    shell.answer = () => Promise.reject("邮箱和密码不能为空");
    const r = recorder();
    await handleMailLogin({ ...signedOut, passwordInput: "   " }, r.set);
    expect(r.writes.slice(2)).toEqual([
      ["accountStatus", "登录失败：邮箱和密码不能为空"],
      ["accountBusy", false],
    ]);
  });

  it("does nothing while another account command runs", async () => {
    const r = recorder();
    await handleMailLogin({ ...signedOut, accountBusy: true }, r.set);
    await handleWechatLogin({ ...signedOut, accountBusy: true }, r.set);
    await handleSync({ ...signedOut, currentUser: user("1", "t", "n"), accountBusy: true }, r.set);
    expect(r.writes).toEqual([]);
    expect(shell.calls).toEqual([]);
  });

  it("fails outside the desktop shell without calling anything", async () => {
    shell.inShell = false;
    const r = recorder();
    await handleMailLogin(signedOut, r.set);
    expect(shell.calls).toEqual([]);
    expect(r.writes).toContainEqual(["accountStatus", `登录失败：Error: ${DESKTOP_ONLY_MESSAGE}`]);
    expect(r.writes.at(-1)).toEqual(["accountBusy", false]);
  });
});

describe("WeChat login", () => {
  it("calls the command with no arguments and keeps the fields", async () => {
    shell.answer = async () => ({ uid: "9", token: "w", nickName: "微信" });
    const r = recorder();
    await handleWechatLogin(signedOut, r.set);
    expect(shell.calls).toEqual([["start_wechat_login", {}]]);
    expect(r.writes).toEqual([
      ["accountBusy", true],
      ["accountStatus", ""],
      ["currentUser", user("9", "w", "微信")],
      ["accountOpen", false],
      ["accountStatus", "微信登录成功，欢迎你 微信"],
      ["accountBusy", false],
    ]);
  });

  it("shows the failure after its prefix", async () => {
    shell.answer = () => Promise.reject("用户取消登录");
    const r = recorder();
    await handleWechatLogin(signedOut, r.set);
    expect(r.writes).toContainEqual(["accountStatus", "微信登录失败：用户取消登录"]);
  });
});

describe("refresh and logout", () => {
  const signedIn: AccountState = { ...signedOut, currentUser: user("7", "tk", "小明") };

  it.each([
    ["小明", "小明"],
    ["", "服务器名"],
  ])("keeps the held nick name %j over the server's", async (held, shown) => {
    shell.answer = async () => ({ uid: "7", token: "tk", nickName: "服务器名" });
    const r = recorder();
    await handleSync({ ...signedIn, currentUser: user("7", "tk", held) }, r.set);
    expect(shell.calls).toEqual([["fetch_user_info", { uid: "7", token: "tk" }]]);
    expect(r.writes).toContainEqual(["currentUser", user("7", "tk", shown)]);
    expect(r.writes).toContainEqual(["accountStatus", "已刷新"]);
  });

  it("shows a native refresh error inside quotation marks", async () => {
    shell.answer = () => Promise.reject("uid/token 不能为空");
    const r = recorder();
    await handleSync(signedIn, r.set);
    expect(r.writes.slice(-2)).toEqual([
      ["accountStatus", '刷新失败："uid/token 不能为空"'],
      ["accountBusy", false],
    ]);
  });

  it("does not refresh when nobody is signed in", async () => {
    const r = recorder();
    await handleSync(signedOut, r.set);
    expect(r.writes).toEqual([]);
  });

  it("signs out locally", () => {
    const r = recorder();
    handleLogout(r.set);
    expect(r.writes).toEqual([
      ["currentUser", null],
      ["accountStatus", "已退出登录"],
    ]);
    expect(shell.calls).toEqual([]);
  });
});

describe("texts from the server", () => {
  const huge = "名".repeat(10 << 20);
  const cut = `${"名".repeat(200)}…`;
  const signedIn: AccountState = { ...signedOut, currentUser: user("7", "tk", "") };
  type Flow = (state: AccountState, set: ReturnType<typeof recorder>["set"]) => Promise<void>;

  it.each<[string, Flow, AccountState, string]>([
    ["mail login", handleMailLogin, signedOut, `登录成功，欢迎你 ${cut}`],
    ["WeChat login", handleWechatLogin, signedOut, `微信登录成功，欢迎你 ${cut}`],
  ])("a 10 MB nick name is greeted cut after the %s", async (_name, flow, state, status) => {
    shell.answer = async () => ({ uid: "7", token: "tk", nickName: huge });
    const r = recorder();
    await flow(state, r.set);
    expect(r.writes).toContainEqual(["accountStatus", status]);
  });

  it.each<[string, Flow, AccountState, string]>([
    ["mail login", handleMailLogin, signedOut, `登录失败：${cut}`],
    ["WeChat login", handleWechatLogin, signedOut, `微信登录失败：${cut}`],
    ["refresh", handleSync, signedIn, `刷新失败："${"名".repeat(199)}…`],
  ])("a 10 MB error is shown cut after the %s", async (_name, flow, state, status) => {
    shell.answer = () => Promise.reject(huge);
    const r = recorder();
    await flow(state, r.set);
    expect(r.writes).toContainEqual(["accountStatus", status]);
  });

  it.each([
    ["", ""],
    ["abc", "abc"],
    ["😀".repeat(201), `${"😀".repeat(200)}…`],
    ["\ud83d".repeat(201), `${"\ud83d".repeat(200)}…`],
  ])("cuts %j after 200 code points", (text, shown) => {
    expect(shownText(text)).toBe(shown);
  });
});

describe("stored record", () => {
  // The view's user state, updated the way React applies functional updates.
  function userState() {
    const state = { current: null as UserAuthState | null };
    const update = (next: (current: UserAuthState | null) => UserAuthState | null) => {
      state.current = next(state.current);
    };
    return { state, update };
  }

  function deferred<T>() {
    let resolve!: (value: T) => void;
    const promise = new Promise<T>((r) => (resolve = r));
    return { promise, resolve };
  }

  beforeEach(() => localStorage.clear());

  it.each(["not json", "{", "undefined"])("removes an unreadable value %j", (text) => {
    localStorage.setItem(ACCOUNT_STORAGE_KEY, text);
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
    expect(state.current).toBeNull();
  });

  it.each([
    "null",
    "42",
    '"x"',
    '{"uid":"7"}',
    '{"uid":"","token":"t"}',
    '{"uid":"7","token":""}',
    '{"uid":"7","token":"t","nickName":5}',
    '{"uid":"7","token":"t","nickName":{"a":1}}',
    '{"uid":"7","token":"t","nickName":["小明"]}',
    '{"uid":{"id":7},"token":"t","nickName":"小明"}',
    '{"uid":"7","token":true,"nickName":"小明"}',
    '["7","t","小明"]',
  ])(
    "restores nothing from %s and removes it",
    (text) => {
      localStorage.setItem(ACCOUNT_STORAGE_KEY, text);
      const { state, update } = userState();
      restoreAccount(localStorage, update);
      expect(state.current).toBeNull();
      expect(shell.calls).toEqual([]);
      expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
      persistAccount(localStorage, state.current);
      expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
    },
  );

  it("signs the stored user in at once and takes the refreshed record, keeping a stored nick name", async () => {
    const reply = deferred<unknown>();
    shell.answer = () => reply.promise;
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user("7", "tk", "小明")));
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    expect(state.current).toEqual(user("7", "tk", "小明"));
    expect(shell.calls).toEqual([["fetch_user_info", { uid: "7", token: "tk" }]]);
    reply.resolve({ uid: "7", token: "tk", nickName: "新名字" });
    await vi.waitFor(() => expect(state.current).toEqual(user("7", "tk", "小明")));
  });

  it.each([
    ['{"uid":7,"token":"tk","nickName":"小明"}', user("7", "tk", "小明")],
    ['{"uid":"7","token":12345}', user("7", "12345", "")],
    ['{"uid":"7","token":"tk","nickName":null}', user("7", "tk", "")],
  ])("restores %s as text members", (text, expected) => {
    shell.answer = () => new Promise(() => undefined);
    localStorage.setItem(ACCOUNT_STORAGE_KEY, text);
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    expect(state.current).toEqual(expected);
    expect(shell.calls).toEqual([["fetch_user_info", { uid: expected.uid, token: expected.token }]]);
  });

  it("reports a record the store refuses instead of throwing", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const full = {
      setItem() {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      },
    } as unknown as Storage;
    expect(() => persistAccount(full, user("7", "tk", "小明"))).not.toThrow();
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("shows the refreshed nick name for a stored record with an empty one", async () => {
    shell.answer = async () => ({ uid: "7", token: "tk", nickName: "服务器名" });
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user("7", "tk", "")));
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    await vi.waitFor(() => expect(state.current?.nickName).toBe("服务器名"));
  });

  it("stays signed in without a message when the refresh fails", async () => {
    shell.answer = () => Promise.reject("请求失败: offline");
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user("7", "tk", "小明")));
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    await Promise.resolve();
    await Promise.resolve();
    expect(state.current).toEqual(user("7", "tk", "小明"));
  });

  it.each([
    ["a logout", null],
    ["another login", user("8", "other", "小红")],
  ])("drops a refresh that arrives after %s", async (_what, meanwhile) => {
    const reply = deferred<unknown>();
    shell.answer = () => reply.promise;
    localStorage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user("7", "tk", "小明")));
    const { state, update } = userState();
    restoreAccount(localStorage, update);
    update(() => meanwhile);
    reply.resolve({ uid: "7", token: "tk", nickName: "小明" });
    await reply.promise;
    await Promise.resolve();
    await Promise.resolve();
    expect(state.current).toEqual(meanwhile);
  });

  it("stores the record as held, members in order, and removes it when signed out", () => {
    persistAccount(localStorage, user("7", "tk", "小明"));
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBe('{"uid":"7","token":"tk","nickName":"小明"}');
    persistAccount(localStorage, null);
    expect(localStorage.getItem(ACCOUNT_STORAGE_KEY)).toBeNull();
  });
});
