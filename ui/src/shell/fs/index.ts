// The shell's file-system service. Paths are absolute; a relative one is taken inside the home
// folder. The shell checks every path against its scope and names the path in its errors.
import { invoke, invokeWithBytes } from "../core";
import { homeDir, resolve } from "../path";

async function absolute(path: string): Promise<string> {
  return path.startsWith("/") ? path : resolve(await homeDir(), path);
}

export async function exists(path: string): Promise<boolean> {
  return invoke("fs:exists", { path: await absolute(path) });
}

export async function createFolder(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke("fs:create-folder", { path: await absolute(path), recursive: options.recursive ?? false });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return invoke("fs:read-file", { path: await absolute(path) });
}

/** Creates the file, or empties and rewrites it. */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invokeWithBytes("fs:write-file", { path: await absolute(path) }, data);
}

export type FileHandle = { write(data: Uint8Array): Promise<number>; close(): Promise<void> };

/** The streamed form of writing a file: open once, write in pieces, close. */
export async function openForWriting(path: string, options: { append?: boolean } = {}): Promise<FileHandle> {
  const handle = await invoke<number>("fs:open", { path: await absolute(path), append: options.append ?? false });
  return {
    write: (data) => invokeWithBytes<number>("fs:write", { handle }, data),
    close: () => invoke("resources:close", { handle }),
  };
}
