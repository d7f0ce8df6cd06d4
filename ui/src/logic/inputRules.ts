// What the parameters panel stores for each typed text, applied at every change of a field (the
// field itself shows the typed text until it loses focus).

export const targetKbFloor = 10;
export const defaultMaxWidth = "1920";
export const defaultMaxHeight = "1080";

// A leading integer (optional sign, then digits) like parseInt; 10000 only bounds the stepper,
// so larger values are kept.
export function targetKbFromText(text: string): number {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return targetKbFloor;
  return Math.max(targetKbFloor, Number.parseInt(match[1], 10));
}

// The limit fields keep digits only and never end up empty.
export function digitsOr(text: string, fallback: string): string {
  const digits = text.replace(/[^0-9]/g, "");
  return digits === "" ? fallback : digits;
}
