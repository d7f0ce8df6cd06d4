// The shell's path service (POSIX rules, computed natively from the text).
import { invoke } from "./core";

export function homeDir(): Promise<string> {
  return invoke("path:resolve-folder", { folder: "home" });
}

export function resolve(...paths: string[]): Promise<string> {
  return invoke("path:resolve", { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke("path:normalize", { path });
}

export function join(...paths: string[]): Promise<string> {
  return invoke("path:join", { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke("path:parent", { path });
}

/** The extension without its dot ("jpg"); empty when there is none. */
export function extname(path: string): Promise<string> {
  return invoke("path:extension", { path });
}

export function basename(path: string): Promise<string> {
  return invoke("path:base-name", { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke("path:is-absolute", { path });
}
