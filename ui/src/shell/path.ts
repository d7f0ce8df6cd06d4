import { invoke } from "./core";

export function normalize(path: string): Promise<string> {
  return invoke("path.normalize", { path });
}
