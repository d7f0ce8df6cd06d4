import { invoke } from "../core";
import { normalize } from "../path";

export async function exists(path: string): Promise<boolean> {
  return invoke("fs.exists", { path: await normalize(path) });
}
