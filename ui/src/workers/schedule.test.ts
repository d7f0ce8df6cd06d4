import { describe, expect, it } from "vitest";
import { workFor, type Admission, type DecodeState, type LaneState, type PoolState } from "./schedule";

interface Lane extends LaneState {
  name: string;
}
interface Task {
  started?: true;
  step: { width: number; height: number };
}
interface Source {
  name: string;
  holder: Lane;
  pixels: number;
  spares: unknown[];
  copiesAsked: number;
  released: boolean;
  open: Task[];
}

const lane = (name: string, busy = false): Lane => ({ name, busy });
// Steps of 100 x 100 pixels; "s" started, "w" waiting.
const steps = (marks: string) => [...marks].map((m): Task => ({ ...(m === "s" ? { started: true } : {}), step: { width: 100, height: 100 } }));
const source = (name: string, holder: Lane, marks: string, more: Partial<Source> = {}): Source => ({
  name,
  holder,
  pixels: 10_000,
  spares: [],
  copiesAsked: 0,
  released: false,
  open: steps(marks),
  ...more,
});

// One byte a pixel for a step, a copy and a held image, so a budget reads in pixels.
function state(over: Partial<PoolState<Lane, Task, Source>> & { room?: number; drawn?: number } = {}): PoolState<Lane, Task, Source> {
  const room = over.room ?? Infinity;
  const drawn = over.drawn ?? 0;
  const admission: Admission = {
    fits: (bytes) => bytes <= room,
    decodeBytes: (pixels) => 2 * pixels,
    stepBytes: (pixels) => pixels,
    copyBytes: (pixels) => pixels,
    drawnBytes: (pixels) => drawn * pixels,
  };
  return { sources: [], decodes: [], decoding: 0, decodingPixels: 0, maxDecodes: 2, searchWindow: 3, stepsInFlight: 1, admission, ...over };
}

const decodes = (...pixels: number[]): DecodeState[] => pixels.map((p) => ({ pixels: p }));

function describeWork(work: ReturnType<typeof workFor<Lane, Task, Source>>, all: Source[]) {
  if (work.kind === "none") return "none";
  if (work.kind === "decode") return `decode ${work.index}`;
  if (work.kind === "copy") return `copy ${work.source.name}`;
  const owner = all.find((s) => s.open.includes(work.task))!;
  return `${work.speculative ? "speculate" : "step"} ${owner.name}${owner.open.indexOf(work.task)}`;
}

describe("what a free worker takes", () => {
  const free = lane("free");
  const busy = lane("busy", true);

  it.each([
    {
      rule: "a needed step of its own item before a decode",
      sources: [source("A", free, "ww")],
      over: { decodes: decodes(50_000) },
      want: "step A0",
    },
    {
      rule: "a needed step of an item it can borrow, when it has none of its own",
      sources: [source("A", busy, "w", { spares: [{}] })],
      over: {},
      want: "step A0",
    },
    {
      rule: "a decode, largest first, before speculation",
      sources: [source("A", free, "sw")],
      over: { decodes: decodes(10, 30, 20) },
      want: "decode 1",
    },
    {
      rule: "a borrowed step only with room for what drawing the copy keeps",
      sources: [source("A", busy, "w", { spares: [{}] })],
      over: { room: 15_000, drawn: 1 },
      want: "none",
    },
    {
      rule: "the first image whatever its size",
      sources: [],
      over: { decodes: decodes(1e9), room: 10, stepsInFlight: 0 },
      want: "decode 0",
    },
    {
      rule: "a needed step alone whatever it costs",
      sources: [source("A", free, "w")],
      over: { room: 10, stepsInFlight: 0 },
      want: "step A0",
    },
    {
      rule: "a copy for a needed step whose holder is busy, rather than speculation",
      sources: [source("B", free, "sw"), source("A", busy, "w")],
      over: {},
      want: "copy A",
    },
    {
      rule: "no copy for a needed step while a decode waits, even one without room yet",
      sources: [source("B", free, "sw"), source("A", busy, "w")],
      over: { decodes: decodes(100_000), room: 50_000 },
      want: "none",
    },
    {
      rule: "nothing while a needed step waits that it cannot help with (a copy is on its way)",
      sources: [source("B", free, "sw"), source("A", busy, "w", { copiesAsked: 1 })],
      over: {},
      want: "none",
    },
    {
      rule: "nothing while a needed step waits for room in the budget",
      sources: [source("B", free, "sw"), source("A", free, "w", { open: [{ step: { width: 1000, height: 1000 } }] })],
      over: { room: 50_000 },
      want: "none",
    },
    {
      rule: "nothing while a decode with room waits for a decoder",
      sources: [source("B", free, "sw")],
      over: { decodes: decodes(10_000), decoding: 2, decodingPixels: 20_000 },
      want: "none",
    },
    {
      rule: "no speculation in the room a waiting decode needs, even one that does not fit yet",
      sources: [source("B", free, "sw")],
      over: { decodes: decodes(30_000), room: 50_000 },
      want: "none",
    },
    {
      rule: "speculation once nothing certain waits",
      sources: [source("B", free, "sw")],
      over: { room: 20_000 },
      want: "speculate B1",
    },
    {
      rule: "speculation no further than the search window",
      sources: [source("B", free, "ssw")],
      over: { searchWindow: 2 },
      want: "none",
    },
    {
      rule: "speculation only below steps that all run",
      sources: [source("B", busy, "sww", { spares: [{}] }), source("C", free, "sww")],
      over: {},
      want: "speculate B1",
    },
    {
      rule: "a copy of the item with most pixels ahead when its waiting steps outnumber who can run them",
      sources: [source("B", busy, "sww"), source("C", busy, "sw")],
      over: {},
      want: "copy B",
    },
  ])("$rule", ({ sources, over, want }) => {
    expect(describeWork(workFor<Lane, Task, Source>(free, state({ sources, ...over })), sources)).toBe(want);
  });

  it("leaves released items alone", () => {
    const sources = [source("A", free, "ww", { released: true })];
    expect(describeWork(workFor<Lane, Task, Source>(free, state({ sources })), sources)).toBe("none");
  });
});
