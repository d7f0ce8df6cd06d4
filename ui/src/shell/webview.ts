// The web view's native drag-and-drop notifications and the window queries.
import { invoke, listen } from "./core";

export type Position = { x: number; y: number };
export type Size = { width: number; height: number };

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: Position }
  | { type: "over"; position: Position }
  | { type: "leave" }
  | { type: "drop"; paths: string[]; position: Position };

/** File drags over the window; the dropped paths are readable through fs once `drop` arrives. */
export function onDragDrop(handler: (e: DragDropEvent) => void): Promise<() => void> {
  return listen<DragDropEvent>("drag-drop", handler);
}

export const title = (): Promise<string> => invoke("window:title");
export const scaleFactor = (): Promise<number> => invoke("window:scale-factor");
export const innerSize = (): Promise<Size> => invoke("window:inner-size");
export const outerSize = (): Promise<Size> => invoke("window:outer-size");
export const innerPosition = (): Promise<Position> => invoke("window:inner-position");
export const outerPosition = (): Promise<Position> => invoke("window:outer-position");
export const isFocused = (): Promise<boolean> => invoke("window:is-focused");
export const isMaximized = (): Promise<boolean> => invoke("window:is-maximized");
export const isFullscreen = (): Promise<boolean> => invoke("window:is-fullscreen");
export const isVisible = (): Promise<boolean> => invoke("window:is-visible");
