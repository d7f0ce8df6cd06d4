import { invoke } from "../core";

export function message(text: string): Promise<void> {
  return invoke("dialog.message", { text });
}
