import { describe, expect, it } from "vitest";
import { decodeBytes, engineBudget, HELD_BYTES_PER_PIXEL, STEP_BYTES_PER_PIXEL, thumbnailBytes } from "./costs";

describe("what the budget counts", () => {
  it("counts a decode as its held image with a first step at full size beside it", () => {
    expect(decodeBytes(1000)).toBe(1000 * (HELD_BYTES_PER_PIXEL + STEP_BYTES_PER_PIXEL));
  });

  it("counts each loaded thumbnail at its photograph's full size, and nothing for one not loaded", () => {
    const images = [
      { complete: true, naturalWidth: 3840, naturalHeight: 2160 },
      { complete: false, naturalWidth: 0, naturalHeight: 0 },
      { complete: true, naturalWidth: 0, naturalHeight: 0 },
    ];
    expect(thumbnailBytes(images)).toBe(3840 * 2160 * 4);
  });

  it.each([
    ["the allowance less the thumbnails", 1000, 300, 700],
    ["never below the floor", 1000, 900, 500],
    ["the whole allowance beside nothing", 1000, 0, 1000],
  ])("gives the run's work %s", (_what, allowance, beside, want) => {
    expect(engineBudget(allowance, beside, 500)).toBe(want);
  });
});
