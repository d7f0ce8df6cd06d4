// The page's side of the command channel. Filled in with the channel.
export function inShell(): boolean {
  return false;
}

export function invoke<T>(command: string, _args?: Record<string, unknown>): Promise<T> {
  return Promise.reject(`command ${command} is not available outside the shell`);
}
