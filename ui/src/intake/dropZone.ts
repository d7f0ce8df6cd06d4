import type { DragEvent } from "react";

// A point on an edge still counts as inside, so passing onto a row keeps the zone lit.
export function isOutsideRect(x: number, y: number, rect: DOMRect): boolean {
  return x < rect.left || x > rect.right || y < rect.top || y > rect.bottom;
}

export interface DropZoneHandlers {
  onDragEnter: (e: DragEvent<HTMLElement>) => void;
  onDragOver: (e: DragEvent<HTMLElement>) => void;
  onDragLeave: (e: DragEvent<HTMLElement>) => void;
  onDrop: (e: DragEvent<HTMLElement>) => void;
}

// Web drag events reach the zone only outside the shell; inside it the native notifications serve.
export function makeDropZoneHandlers(
  setDragActive: (active: boolean) => void,
  takeFiles: (files: File[]) => void,
): DropZoneHandlers {
  const hold = (e: DragEvent<HTMLElement>) => {
    e.preventDefault();
    e.stopPropagation();
  };
  const activate = (e: DragEvent<HTMLElement>) => {
    hold(e);
    setDragActive(true);
  };
  return {
    onDragEnter: activate,
    onDragOver: activate,
    onDragLeave: (e) => {
      hold(e);
      if (isOutsideRect(e.clientX, e.clientY, e.currentTarget.getBoundingClientRect())) setDragActive(false);
    },
    onDrop: (e) => {
      hold(e);
      setDragActive(false);
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length > 0) takeFiles(files);
    },
  };
}
