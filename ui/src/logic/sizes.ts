// Sizes shown to the user are kilobytes of 1024 bytes, rounded half up.
export function kbOf(bytes: number): number {
  return Math.floor(bytes / 1024 + 0.5);
}

export interface SizedImage {
  w: number;
  h: number;
  sizeKb: number;
}

export function sizeLine(meta: SizedImage): string {
  return `${meta.w}×${meta.h} • ${meta.sizeKb} KB`;
}
