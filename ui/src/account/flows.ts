// The four account flows. They read the view's state as it was when the flow started and write
// it only through the setters, so they stay plain functions the view calls.
import type { UserAuthState } from "../types";
import {
  errorText,
  formatError,
  invokeFetchUserInfo,
  invokeLoginWithMail,
  invokeStartWechatLogin,
} from "./api";
import { shownText } from "./shownText";

export interface AccountState {
  currentUser: UserAuthState | null;
  mailInput: string;
  passwordInput: string;
  accountBusy: boolean;
}

export interface AccountSetters {
  setCurrentUser: (user: UserAuthState | null) => void;
  setAccountOpen: (open: boolean) => void;
  setPasswordInput: (text: string) => void;
  setAccountBusy: (busy: boolean) => void;
  setAccountStatus: (text: string) => void;
}

/** The refreshed record keeps the nick name already held, when there is one. */
export function keepHeldNickName(answered: UserAuthState, held: string | undefined): UserAuthState {
  return held ? { ...answered, nickName: held } : answered;
}

export async function handleMailLogin(state: AccountState, set: AccountSetters): Promise<void> {
  if (state.accountBusy) return;
  set.setAccountBusy(true);
  set.setAccountStatus("");
  try {
    const user = await invokeLoginWithMail(state.mailInput.trim(), state.passwordInput);
    set.setCurrentUser(user);
    set.setAccountOpen(false);
    set.setPasswordInput("");
    set.setAccountStatus(`登录成功，欢迎你 ${shownText(user.nickName)}`);
  } catch (error) {
    set.setAccountStatus(`登录失败：${shownText(errorText(error))}`);
  } finally {
    set.setAccountBusy(false);
  }
}

export async function handleWechatLogin(state: AccountState, set: AccountSetters): Promise<void> {
  if (state.accountBusy) return;
  set.setAccountBusy(true);
  set.setAccountStatus("");
  try {
    const user = await invokeStartWechatLogin();
    set.setCurrentUser(user);
    set.setAccountOpen(false);
    set.setAccountStatus(`微信登录成功，欢迎你 ${shownText(user.nickName)}`);
  } catch (error) {
    set.setAccountStatus(`微信登录失败：${shownText(errorText(error))}`);
  } finally {
    set.setAccountBusy(false);
  }
}

export async function handleSync(state: AccountState, set: AccountSetters): Promise<void> {
  const held = state.currentUser;
  if (!held || state.accountBusy) return;
  set.setAccountBusy(true);
  set.setAccountStatus("");
  try {
    const answered = await invokeFetchUserInfo(held.uid, held.token);
    set.setCurrentUser(keepHeldNickName(answered, held.nickName));
    set.setAccountStatus("已刷新");
  } catch (error) {
    set.setAccountStatus(`刷新失败：${shownText(formatError(error))}`);
  } finally {
    set.setAccountBusy(false);
  }
}

/** Signs out locally: nothing goes to the server, and the dialog stays open on the login form. */
export function handleLogout(set: Pick<AccountSetters, "setCurrentUser" | "setAccountStatus">): void {
  set.setCurrentUser(null);
  set.setAccountStatus("已退出登录");
}
