// The signed-in record kept in the web view's local storage between runs.
import type { UserAuthState } from "../types";
import { invokeFetchUserInfo } from "./api";
import { keepHeldNickName } from "./flows";

export const ACCOUNT_STORAGE_KEY = "orvandel_account";

type UserUpdate = (update: (current: UserAuthState | null) => UserAuthState | null) => void;

// Ids written by hand or by an older store may be numbers; anything else cannot sign anyone in.
function idText(value: unknown): string {
  if (typeof value === "string") return value;
  return typeof value === "number" ? String(value) : "";
}

/**
 * The stored record in the shape the page draws, or null when it has no usable uid and token or a
 * nick name that is not text: the store is edited by hand at times, and a name that is not text
 * would break every place that draws it. A missing (or null) nick name is held as empty text.
 */
function restorableRecord(value: unknown): UserAuthState | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Partial<Record<keyof UserAuthState, unknown>>;
  const uid = idText(record.uid);
  const token = idText(record.token);
  const nickName = record.nickName ?? "";
  if (uid === "" || token === "" || typeof nickName !== "string") return null;
  return { uid, token, nickName };
}

/**
 * Signs the stored user back in, then refreshes the record in the background. The refresh's
 * answer is applied only while that same user (uid and token) is still the one signed in: one
 * that arrives after a logout or another login is dropped, so it never signs anyone back in.
 */
export function restoreAccount(storage: Storage, updateUser: UserUpdate): void {
  const text = storage.getItem(ACCOUNT_STORAGE_KEY);
  if (text === null) return;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    stored = null;
  }
  const restored = restorableRecord(stored);
  if (restored === null) {
    storage.removeItem(ACCOUNT_STORAGE_KEY);
    return;
  }
  updateUser(() => restored);
  invokeFetchUserInfo(restored.uid, restored.token).then(
    (answered) => {
      const refreshed = keepHeldNickName(answered, restored.nickName);
      updateUser((current) =>
        current !== null && current.uid === restored.uid && current.token === restored.token
          ? refreshed
          : current,
      );
    },
    () => undefined,
  );
}

/**
 * Runs in an effect, where a throw would take the whole page down: a record the store refuses (a
 * nick name past the storage quota) is only reported, and the user stays signed in for this run.
 */
export function persistAccount(storage: Storage, user: UserAuthState | null): void {
  try {
    if (user) storage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user));
    else storage.removeItem(ACCOUNT_STORAGE_KEY);
  } catch (error) {
    console.error("保存账号记录失败:", error);
  }
}
