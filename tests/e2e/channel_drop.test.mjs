// Native drops widen the file-system scope: a dropped file outside the home folder becomes
// readable itself (its neighbour does not), a dropped folder with everything below it, and the
// page is told only after that.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { launchApp } from "./lib/index.mjs";
import { mouseDrag, startDragSource } from "../e2e_tools/desktop.mjs";

const PNG_1X1 =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

const CALL = `
  const call = async (name, args) => {
    const r = await fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body: JSON.stringify(args) });
    const binary = r.headers.get("content-type") === "application/octet-stream";
    return { ok: r.ok, value: binary ? (await r.arrayBuffer()).byteLength : await r.json() };
  };`;

describe("native drop and the file-system scope", () => {
  let app;
  let outside;
  before(async () => {
    outside = mkdtempSync(join(tmpdir(), "orvandel-drop-"));
    mkdirSync(join(outside, "album", "x", "y"), { recursive: true });
    // A real image, so the page takes the drop quietly (a file it cannot show makes it alert).
    writeFileSync(join(outside, "one.png"), Buffer.from(PNG_1X1, "base64"));
    writeFileSync(join(outside, "neighbour.txt"), "two");
    writeFileSync(join(outside, "album", "x", "y", "deep.txt"), "deep");
    app = await launchApp();
    // Listens as the page's bindings do, and reads each dropped path the moment the drop arrives.
    await app.session.evaluate(`${CALL}
      window.__drops = [];
      window.addEventListener("orvandel-shell-event", (e) => {
        if (e.detail.event !== "drag-drop") return;
        const entry = { type: e.detail.payload.type, paths: e.detail.payload.paths };
        window.__drops.push(entry);
        if (entry.type === "drop")
          entry.reads = Promise.all(entry.paths.map((path) => call("fs:exists", { path })));
      });
      return call("event:listen", { event: "drag-drop" });`);
  });
  after(async () => {
    await app?.stop();
    rmSync(outside, { recursive: true, force: true });
  });

  async function drop(paths) {
    await app.session.execute("window.__drops.length = 0;");
    const source = await startDragSource(app.display, { x: 1300, y: 120 }, paths);
    try {
      await mouseDrag(app.display, source.grab, { x: 600, y: 400 });
      await source.dragEnd;
    } finally {
      source.stop();
    }
    return app.session.waitFor(
      () =>
        app.session.evaluate(`const drops = window.__drops;
          const last = drops[drops.length - 1];
          if (!last || last.type !== "drop") return false;
          return { first: drops[0], last: { ...last, reads: await last.reads } };`),
      { what: "the drop notification" },
    );
  }

  const read = (path) => app.session.evaluate(`${CALL} return call("fs:read-file", { path: ${JSON.stringify(path)} });`);

  it("makes a dropped file readable, but not its neighbour", async () => {
    const file = join(outside, "one.png");
    const neighbour = join(outside, "neighbour.txt");
    assert.equal((await read(file)).ok, false);
    const { first, last } = await drop([file]);
    assert.deepEqual(first, { type: "enter", paths: [file] });
    assert.deepEqual(last, { type: "drop", paths: [file], reads: [{ ok: true, value: true }] });
    assert.deepEqual(await read(file), { ok: true, value: 70 });
    assert.deepEqual(await read(neighbour), {
      ok: false,
      value: `path outside the file-system scope: ${neighbour}`,
    });
  });

  it("makes everything below a dropped folder readable", async () => {
    const folder = join(outside, "album");
    const { last } = await drop([folder]);
    assert.deepEqual(last.paths, [folder]);
    assert.deepEqual(await read(join(folder, "x", "y", "deep.txt")), { ok: true, value: 4 });
    assert.equal((await read(join(folder, "..", "neighbour.txt"))).ok, false);
  });
});
