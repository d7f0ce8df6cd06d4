// The signed-in record kept in the web view's local storage between runs.
import type { UserAuthState } from "../types";
import { invokeFetchUserInfo } from "./api";
import { keepHeldNickName } from "./flows";

export const ACCOUNT_STORAGE_KEY = "orvandel_account";

type UserUpdate = (update: (current: UserAuthState | null) => UserAuthState | null) => void;

function isRestorable(value: unknown): value is UserAuthState {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Partial<Record<keyof UserAuthState, unknown>>;
  return Boolean(record.uid) && Boolean(record.token);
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
    storage.removeItem(ACCOUNT_STORAGE_KEY);
    return;
  }
  if (!isRestorable(stored)) return;
  const restored = stored;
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

export function persistAccount(storage: Storage, user: UserAuthState | null): void {
  if (user) storage.setItem(ACCOUNT_STORAGE_KEY, JSON.stringify(user));
  else storage.removeItem(ACCOUNT_STORAGE_KEY);
}
