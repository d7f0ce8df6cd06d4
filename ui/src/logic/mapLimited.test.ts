import { describe, expect, it } from "vitest";
import { mapLimited } from "./mapLimited";

// Tasks that finish only when the test says so, recording how many ran at once.
function heldTasks() {
  const finishers = new Map<number, { ok: (v: string) => void; fail: (e: Error) => void }>();
  const log = { started: [] as number[], mostAtOnce: 0, running: 0 };
  const task = (n: number) =>
    new Promise<string>((ok, fail) => {
      log.started.push(n);
      log.mostAtOnce = Math.max(log.mostAtOnce, ++log.running);
      finishers.set(n, {
        ok: (v) => (log.running--, ok(v)),
        fail: (e) => (log.running--, fail(e)),
      });
    });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { task, log, finishers, settle };
}

describe("mapLimited", () => {
  it("runs at most the limit at once and keeps the values' order whatever order they finish in", async () => {
    const { task, log, finishers, settle } = heldTasks();
    const call = mapLimited([0, 1, 2, 3, 4], 2, task);
    await settle();
    expect(log.started).toEqual([0, 1]);
    for (const n of [1, 0, 3, 2, 4]) {
      await settle();
      finishers.get(n)!.ok(`r${n}`);
    }
    expect(await call).toEqual(["r0", "r1", "r2", "r3", "r4"]);
    expect(log.mostAtOnce).toBe(2);
  });

  it("fails with the first failure and starts nothing after it", async () => {
    const { task, log, finishers, settle } = heldTasks();
    const call = mapLimited([0, 1, 2, 3], 2, task);
    await settle();
    finishers.get(1)!.fail(new Error("bad 1"));
    await expect(call).rejects.toThrow("bad 1");
    finishers.get(0)!.ok("late");
    await settle();
    expect(log.started).toEqual([0, 1]);
  });

  it("gives an empty list for no values, and takes a task that throws as a failure", async () => {
    expect(await mapLimited([], 3, async () => 1)).toEqual([]);
    await expect(
      mapLimited([1], 3, () => {
        throw new Error("at once");
      }),
    ).rejects.toThrow("at once");
  });
});
