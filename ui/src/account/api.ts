// The account commands as the page calls them, and the forms their answers and errors take here.
import { inShell, invoke } from "../shell/core";
import type { UserAuthState } from "../types";

export const DESKTOP_ONLY_MESSAGE = "登录功能仅在桌面版中可用，请使用桌面版登录";

/** Outside the desktop shell no account command can run; every flow then fails with this. */
export function requireDesktop(): void {
  if (!inShell()) throw new Error(DESKTOP_ONLY_MESSAGE);
}

interface UserAnswer {
  uid: string;
  token: string;
  nickName?: string | null;
}

/** The record with members in order; an empty nick name falls back like the native side's. */
export function normalizeUser(answer: UserAnswer): UserAuthState {
  const nickName = answer.nickName ? answer.nickName : `用户${answer.uid}`;
  return { uid: answer.uid, token: answer.token, nickName };
}

/** The error's JSON text when one can be made (a text error thus shows quoted), else its text form. */
export function formatError(error: unknown): string {
  try {
    const json = JSON.stringify(error);
    if (typeof json === "string") return json;
  } catch {
    // circular values and BigInts have no JSON text
  }
  return String(error);
}

/** A text stays as it is; an error object gives "Error: " and its message. */
export function errorText(error: unknown): string {
  return typeof error === "string" ? error : String(error);
}

export async function invokeLoginWithMail(mail: string, password: string): Promise<UserAuthState> {
  requireDesktop();
  return normalizeUser(await invoke<UserAnswer>("login_with_mail", { mail, password }));
}

export async function invokeStartWechatLogin(): Promise<UserAuthState> {
  requireDesktop();
  return normalizeUser(await invoke<UserAnswer>("start_wechat_login", {}));
}

export async function invokeFetchUserInfo(uid: string, token: string): Promise<UserAuthState> {
  requireDesktop();
  return normalizeUser(await invoke<UserAnswer>("fetch_user_info", { uid, token }));
}
