// The channel under hostile or extreme calls: a huge body from a remote frame is refused without
// being read, a deeply nested payload is answered with an error, and far more blocked calls than
// the task pool has threads wait their turn and are all answered, the program alive throughout.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { CALL, launchApp, linkOpenerPath, serveRemotePage } from "./lib/index.mjs";
import { resetPeakMemory, statusField } from "./lib/proc.mjs";

const MIB = 1 << 20;
const POOL_THREADS = 64; // the task pool's bound

describe("channel limits", () => {
  let app;
  let pid;
  let scratch;
  let started;
  let release;
  let server;
  let remote;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "orvandel-limits-"));
    // A link opener that hangs until the test lets it go, noting each start.
    started = join(scratch, "started");
    release = join(scratch, "release");
    const PATH = linkOpenerPath(
      scratch,
      `#!/bin/sh\necho "$1" >> '${started}'\nwhile [ ! -e '${release}' ]; do sleep 0.05; done\n`,
    );
    server = await serveRemotePage();
    remote = server.url;

    app = await launchApp({ env: { PATH } });
    pid = app.pid();
    assert.ok(pid, "the program's process");
  });

  after(async () => {
    if (scratch) writeFileSync(release, "");
    await app?.stop();
    server?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const evaluate = (body) => app.session.evaluate(`${CALL} ${body}`);

  it("refuses a 250 MiB body from a remote frame without reading it", async () => {
    const { session } = app;
    await session.evaluate(`
      const frame = document.createElement("iframe");
      frame.src = ${JSON.stringify(remote)};
      await new Promise((resolve) => { frame.onload = resolve; document.body.append(frame); });`);
    resetPeakMemory(pid);
    const resident = statusField(pid, "VmRSS");
    await session.call("POST", "/frame", { id: 0 });
    let sent;
    try {
      sent = await session.evaluate(`
        try {
          await fetch("ipc://localhost/fs%3Aexists", { method: "POST", mode: "no-cors", body: new Uint8Array(250 << 20) });
          return "answered";
        } catch (e) {
          return String(e);
        }`);
    } finally {
      await session.call("POST", "/frame/parent", {});
    }
    assert.equal(sent, "answered");
    // The engine itself holds about two copies of a body while it hands it over; reading it
    // would add at least a third.
    const growthMiB = (statusField(pid, "VmHWM") - resident) / 1024;
    assert.ok(growthMiB < 2.5 * 250, `peak resident size grew by ${growthMiB.toFixed(0)} MiB`);
    assert.deepEqual(await evaluate(`return call("path:join", { paths: ["/a", "b"] });`), {
      ok: true,
      value: "/a/b",
    });
  });

  it("answers nesting past 512 levels with an error and serves on", async () => {
    const answers = await evaluate(`
      // Written out by hand: the page's own JSON writer refuses such depths.
      const emit = async (payload) => {
        const body = '{"event":"probe","payload":' + payload + "}";
        const r = await fetch("ipc://localhost/event%3Aemit", { method: "POST", body });
        return { ok: r.ok, value: await r.json() };
      };
      return [
        await emit("[".repeat(1e6) + "]".repeat(1e6)),
        await emit('{"a":'.repeat(1e6) + "1" + "}".repeat(1e6)),
        await emit("[".repeat(512) + "]".repeat(512)),
        await emit("[".repeat(511) + "]".repeat(511)),
      ];`);
    const tooDeep = { ok: false, value: "malformed call: JSON nesting deeper than 512 levels" };
    assert.deepEqual(answers, [tooDeep, tooDeep, tooDeep, { ok: true, value: null }]);
  });

  it("queues blocked calls beyond the pool's threads and answers them all", async () => {
    const threadsBefore = statusField(pid, "Threads");
    const calls = 400;
    await evaluate(`
      window.__opened = [];
      for (let i = 0; i < ${calls}; i++)
        window.__opened.push(call("open_external_url", { url: "https://example.org/" + i }));`);
    const startedCount = () => (existsSync(started) ? readFileSync(started, "utf8").split("\n").length - 1 : 0);
    await app.session.waitFor(async () => startedCount() === POOL_THREADS, {
      what: `${POOL_THREADS} link openers running`,
    });
    // The rest wait in the queue: no further opener, and no thread beyond the bound (the engine
    // may start a few of its own meanwhile).
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(startedCount(), POOL_THREADS);
    const threadsBlocked = statusField(pid, "Threads");
    assert.ok(threadsBlocked <= threadsBefore + POOL_THREADS + 8, `${threadsBefore} threads before, ${threadsBlocked} blocked`);
    assert.deepEqual(await evaluate(`return call("path:join", { paths: ["/a", "b"] });`), {
      ok: true,
      value: "/a/b",
    });

    writeFileSync(release, "");
    const answers = await app.session.evaluate(`return (await Promise.all(window.__opened)).map((a) => a.ok && a.value === null);`);
    assert.equal(answers.filter(Boolean).length, calls);
    assert.equal(startedCount(), calls);
    assert.ok(statusField(pid, "Threads") <= threadsBefore + POOL_THREADS + 8);
  });
});
