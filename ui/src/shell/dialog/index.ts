// The shell's dialog service: the open picker and the message box.
import { invoke } from "../core";

export type OpenOptions = { directory?: boolean; multiple?: boolean; recursive?: boolean };

/** The chosen path, or paths with `multiple`; null when the user cancels. */
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke("dialog:open", {
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    recursive: options.recursive ?? false,
  });
}

/** Shows one text in a message box attached to this window; settles once the box is shown. */
export function message(text: string): Promise<void> {
  return invoke("dialog:message", { message: text });
}
