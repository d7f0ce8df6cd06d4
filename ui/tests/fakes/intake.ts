// jsdom decodes no images and makes no object URLs; these stand-ins do both, observably.
import { vi } from "vitest";

export interface UrlLedger {
  created: string[];
  revoked: string[];
  live(): string[];
}

export function fakeObjectUrls(): UrlLedger {
  let next = 0;
  const ledger: UrlLedger = {
    created: [],
    revoked: [],
    live: () => ledger.created.filter((url) => !ledger.revoked.includes(url)),
  };
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob: Blob | MediaSource) => {
    const url = `blob:fake/${next++}`;
    urlData.set(url, blob as Blob);
    ledger.created.push(url);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url: string) => {
    ledger.revoked.push(url);
  });
  return ledger;
}

const urlData = new Map<string, Blob>();

// A file decodes when its text reads "img WxH"; anything else fails like a damaged image.
// `gate` lets a test hold a decode back to finish decodes in an order of its choosing.
export const decodeGates = new Map<string, Promise<void>>();

export function imageFile(name: string, w: number, h: number, extraBytes = 0): File {
  return new File([`img ${w}x${h}` + " ".repeat(extraBytes)], name, { type: "image/png" });
}

export function fakeImageDecoding(): void {
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: ((event: Event) => void) | null = null;
    naturalWidth = 0;
    naturalHeight = 0;
    set src(url: string) {
      const blob = urlData.get(url);
      void (async () => {
        const text = blob ? await blob.text() : "";
        const gate = blob instanceof File ? decodeGates.get(blob.name) : undefined;
        if (gate) await gate;
        const match = /^img (\d+)x(\d+)/.exec(text);
        if (match) {
          this.naturalWidth = Number(match[1]);
          this.naturalHeight = Number(match[2]);
          this.onload?.();
        } else {
          this.onerror?.(new Event("error"));
        }
      })();
    }
  }
  vi.stubGlobal("Image", FakeImage);
}
