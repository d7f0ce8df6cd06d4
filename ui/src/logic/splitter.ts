// Bounds of the list panel's width while the splitter is dragged.

export const minListWidth = 300;
const reservedForParameters = 520;
const splitterWidth = 6;
const rowSideSpacing = 12;

export function listWidthUpperBound(rowWidth: number): number {
  return Math.max(minListWidth, rowWidth - reservedForParameters - splitterWidth - 2 * rowSideSpacing);
}

export function draggedListWidth(startWidth: number, dx: number, rowWidth: number): number {
  return Math.max(minListWidth, Math.min(startWidth + dx, listWidthUpperBound(rowWidth)));
}

// The content row's inner width, or the window's less its margins before the row exists.
export function rowWidthOf(row: HTMLElement | null): number {
  return row ? row.clientWidth : window.innerWidth - 32;
}
