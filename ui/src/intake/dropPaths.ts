import type { ImageItem } from "../types";
import { inShell } from "../shell/core";
import { mimeFromPath } from "../logic/names";
import { makeImageItem, releaseAll } from "./imageItem";
import type { AppendItems } from "./addFiles";

export const dropFailurePrefix = "读取拖拽文件失败：";

async function fileFromPath(path: string): Promise<File> {
  const type = mimeFromPath(path);
  const bytes = await (await import("../shell/fs")).readFile(path);
  const name = await (await import("../shell/path")).basename(path);
  return new File([bytes as Uint8Array<ArrayBuffer>], name, { type });
}

// Natively dropped paths are read and decoded one after another; the drop is added whole or not at
// all, and its first failure is shown (the shell routes alert to its own message box).
export async function readDroppedPaths(paths: readonly string[], append: AppendItems): Promise<void> {
  if (!inShell() || paths.length === 0) return;
  const made: ImageItem[] = [];
  try {
    for (const path of paths) {
      made.push(await makeImageItem(await fileFromPath(path)));
    }
  } catch (error) {
    releaseAll(made);
    window.alert(dropFailurePrefix + String(error));
    return;
  }
  append(made);
}
