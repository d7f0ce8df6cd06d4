// Identifiers and labels derived from files and view state.
import type { Notice } from "../types";

export function makeItemId(file: File, nowMs: number = Date.now(), fraction: number = Math.random()): string {
  return `${file.name}-${file.size}-${nowMs}-${fraction}`;
}

// The type only labels a file made from dropped bytes; decoding looks at the content.
export function mimeFromPath(path: string): string {
  const lower = path.toLowerCase();
  if (lower.endsWith(".webp")) return "image/webp";
  return "image/jpeg";
}

export function isImageType(type: string): boolean {
  return type.startsWith("image/");
}

export function previewTitle(fileName: string, showingOutput: boolean): string {
  return fileName + (showingOutput ? " (压缩后)" : " (原始)");
}

export type NoticeKind = Notice["kind"];

export function noticeTitle(kind: NoticeKind): string {
  if (kind === "error") return "导出失败";
  if (kind === "warning") return "提示";
  return "导出成功";
}

// The output side can be shown only for an item that has an output.
export function previewSideFor(item: { out?: unknown }, side: "orig" | "out"): "orig" | "out" {
  return side === "out" && !item.out ? "orig" : side;
}
